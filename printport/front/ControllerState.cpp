#include "printport/front/ControllerState.h"

#include <mutex>

CControllerState::~CControllerState()
{
    BeginRelease();
    m_QueryThread.join();
}

bool CControllerState::RemovePrintHeader(int nIndex)
{
    // The removal's lock order: change, job start, send threads, state, model.
    std::lock_guard<platform::RecursiveLock> change(m_csChange);
    std::lock_guard<platform::RecursiveLock> turn(m_csJobStart);
    std::lock_guard<platform::RecursiveLock> threads(m_csSendThreads);
    std::lock_guard<platform::RecursiveLock> guard(m_csState);
    if (!CParamData::RemovePrintHeader(nIndex))
        return false;
    // The board states are kept by board index: they move with the heads.
    for (std::vector<int32_t>* pStates : {&m_CurrentBoardStates, &m_PreviousBoardStates})
        if (static_cast<size_t>(nIndex) < pStates->size())
            pStates->erase(pStates->begin() + nIndex);
    return true;
}
