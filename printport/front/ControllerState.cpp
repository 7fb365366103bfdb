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
    platform::LockGuard change(m_csChange);
    platform::LockGuard turn(m_csJobStart);
    platform::LockGuard threads(m_csSendThreads);
    platform::LockGuard guard(m_csState);
    if (!CParamData::RemovePrintHeader(nIndex))
        return false;
    // The board states are kept by board index: they move with the heads.
    for (std::vector<int32_t>* pStates : {&m_CurrentBoardStates, &m_PreviousBoardStates})
        if (static_cast<size_t>(nIndex) < pStates->size())
            pStates->erase(pStates->begin() + nIndex);
    return true;
}
