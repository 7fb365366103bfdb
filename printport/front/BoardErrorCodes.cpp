#include "printport/front/BoardErrorCodes.h"

#include <cstdio>
#include <string>

#include <mutex>
#include <vector>

#include "platform/lock.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "printport/diag/RunLog.h"
#include "printport/front/JobControl.h"
#include "printport/pipeline/PageSendThread.h"

namespace printport {

namespace {

// The one listed code whose action also depends on a parameter of the state; HandleBoardErrorCode
// tests for it by this name.
constexpr uint32_t kRunOutOfData = 1004;
// A starting size, not a limit: StoreCode enlarges the table for higher indexes.
constexpr size_t kInitialBoards = 100;

struct BoardErrorAction {
    uint32_t nCode;
    const char* pName;
    const char* pGbkText;  // the operator message
};

// Codes without an entry, such as 1005 or 1010, are logged but stop nothing. The texts are GBK
// bytes. A literal is split where a digit or a letter from A to F follows an escape, as in "\xDF"
// "3", because the escape would otherwise take that character as a further hex digit.
constexpr BoardErrorAction kActions[] = {
    {kRunOutOfData, "BoardStatus_ErrCode_RunOutOfData_StopPrint",
     "\xCA\xFD\xBE\xDD\xB4\xA6\xC0\xED\xCB\xD9\xB6\xC8\xB8\xFA\xB2\xBB\xC9\xCF\xB4\xF2\xD3\xA1\xCB\xD9\xB6\xC8\xA3\xAC"
     "\xB4\xF2\xD3\xA1\xCD\xA3\xD6\xB9\xA3\xAC\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1"},
    // "数据处理速度跟不上打印速度，打印停止，请联系供应商！"
    {1006, "BoardStatus_ErrCode_BlackLabelCompensationReachedMaxNumError",
     "\xBA\xDA\xB1\xEA\xB2\xB9\xB3\xA5\xB4\xEF\xB5\xBD\xC9\xCF\xCF\xDE\xD6\xB5\xA3\xAC\xB4\xF2\xD3\xA1\xCD\xA3\xD6\xB9"
     "\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9\xB4\xF2\xD3\xA1\xBD\xE9\xD6\xCA\xBA\xDA\xB1\xEA\xA3\xA1"},
    // "黑标补偿达到上限值，打印停止，请检查打印介质黑标！"
    {1007, "BoardStatus_ErrCode_EEyeBufferReachedMaxNumError",
     "\xB5\xE7\xD1\xDB\xB4\xA5\xB7\xA2\xB4\xCE\xCA\xFD\xB4\xEF\xB5\xBD\xC9\xCF\xCF\xDE\xD6\xB5\xA3\xAC\xB4\xF2\xD3\xA1"
     "\xCD\xA3\xD6\xB9\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9\xB5\xE7\xD1\xDB\xB4\xA5\xB7\xA2\xA3\xA1"},
    // "电眼触发次数达到上限值，打印停止，请检查电眼触发！"
    {1008, "BoardStatus_ErrCode_UDPOffLineTimeOut_StopPrint",
     "UDP\xCD\xA8\xD0\xC5\xB6\xCF\xCF\xDF" "3\xC3\xEB\xB3\xAC\xCA\xB1\xA3\xAC\xB4\xF2\xD3\xA1\xCD\xA3\xD6\xB9\xA3\xAC"
     "\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1"},
    // "UDP通信断线3秒超时，打印停止，请联系供应商！"
    {1009, "BoardStatus_ErrCode_ImageIDReceivedInvalid",
     "\xCD\xBC\xCF\xF1ID\xBD\xD3\xCA\xD5\xD0\xA3\xD1\xE9\xCA\xA7\xB0\xDC\xA3\xAC\xB4\xF2\xD3\xA1\xCD\xA3\xD6\xB9\xA3\xAC"
     "\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1"},
    // "图像ID接收校验失败，打印停止，请联系供应商！"
    {1011, "BoardStatus_ErrCode_ImageDataChecksumInvalid_FPGA",
     "\xB0\xE5\xBF\xA8\xCD\xBC\xCF\xF1\xCA\xFD\xBE\xDD\xD0\xA3\xD1\xE9\xBA\xCD" "FPGA\xD0\xA3\xD1\xE9\xCA\xA7\xB0\xDC"
     "\xA3\xAC\xB4\xF2\xD3\xA1\xCD\xA3\xD6\xB9\xA3\xAC\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1"},
    // "板卡图像数据校验和FPGA校验失败，打印停止，请联系供应商！"
    {1012, "BoardStatus_ErrCode_ImageDataChecksumInvalid_ARM",
     "\xB0\xE5\xBF\xA8\xCD\xBC\xCF\xF1\xCA\xFD\xBE\xDD\xD0\xA3\xD1\xE9\xBA\xCD" "ARM\xD0\xA3\xD1\xE9\xCA\xA7\xB0\xDC"
     "\xA3\xAC\xB4\xF2\xD3\xA1\xCD\xA3\xD6\xB9\xA3\xAC\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1"},
    // "板卡图像数据校验和ARM校验失败，打印停止，请联系供应商！"
    {1013, "BoardStatus_ErrCode_PowerDownDetected",
     "\xBC\xEC\xB2\xE2\xB5\xBD\xB4\xF2\xD3\xA1\xB0\xE5\xBF\xA8\xB5\xE7\xD4\xB4\xB5\xE7\xD1\xB9\xB5\xCD(\xB0\xE5\xBF\xA8"
     "\xD0\xE8\xD2\xAA\xD6\xD8\xC6\xF4\xB2\xC5\xC4\xDC\xBC\xCC\xD0\xF8\xCA\xB9\xD3\xC3)\xA3\xAC\xB4\xF2\xD3\xA1\xCD\xA3"
     "\xD6\xB9\xA3\xAC\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1"},
    // "检测到打印板卡电源电压低(板卡需要重启才能继续使用)，打印停止，请联系供应商！"
    {9001, "BoardStatus_ErrCode_UDP_DISCONNECTED",
     "\xCD\xB7\xB0\xE5\xCD\xF8\xCF\xDF\xB6\xCF\xBF\xAA\xC1\xAC\xBD\xD3\xA3\xAC\xB4\xF2\xD3\xA1\xCD\xA3\xD6\xB9\xA3\xAC"
     "\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1"},
    // "头板网线断开连接，打印停止，请联系供应商！"
};

// The result points into the static list, so it stays valid; null means the code calls for no
// action.
const BoardErrorAction* ActionOf(uint32_t nCode)
{
    for (const BoardErrorAction& action : kActions) {
        if (action.nCode == nCode)
            return &action;
    }
    return nullptr;
}

// The last code handled per board. Boards from index 100 on grow the table
// rather than being ignored.
struct BoardErrorCodeTable {
    platform::RecursiveLock lock;
    std::vector<uint32_t> codes GUARDED_BY(lock) = std::vector<uint32_t>(kInitialBoards, 0);
};

// Destroyed with the library's other statics, after the library owner has
// joined the monitor thread, its only user: the owner creates it first.
BoardErrorCodeTable& Table()
{
    static BoardErrorCodeTable s_table;
    return s_table;
}

// Stores nCode for the board; false when it was the board's code already.
bool StoreCode(uint32_t nCode, size_t nBoard)
{
    BoardErrorCodeTable& table = Table();
    platform::LockGuard guard(table.lock);
    if (nBoard >= table.codes.size())
        table.codes.resize(nBoard + 1, 0);
    if (table.codes[nBoard] == nCode)
        return false;
    table.codes[nBoard] = nCode;
    return true;
}

}  // namespace

void CreateBoardErrorCodeTable()
{
    // The call is made only for its side effect of constructing the static table.
    Table();
}

uint32_t LastBoardErrorCode(int nBoardIndex)
{
    if (nBoardIndex < 0)
        return 0;
    BoardErrorCodeTable& table = Table();
    platform::LockGuard guard(table.lock);
    const size_t nBoard = static_cast<size_t>(nBoardIndex);
    return nBoard < table.codes.size() ? table.codes[nBoard] : 0;
}

bool HandleBoardErrorCode(uint32_t nCode, int nBoardIndex, CParamDataRef& ref)
{
    if (nBoardIndex < 0 || !StoreCode(nCode, static_cast<size_t>(nBoardIndex)))
        return true;
    PrintLog("ErrorCode from Board, HeadBoardIndex=%d, ErrorCode = %d(0x%4X)", nBoardIndex, static_cast<int>(nCode),
             nCode);

    const BoardErrorAction* pAction = ActionOf(nCode);
    if (pAction == nullptr)
        return true;
    if (nCode == kRunOutOfData && (!ref || ref->bNeedDetectPrintDataRunOutError.load() != 1))
        return true;
    PrintLog("Error: %s !!!", pAction->pName);
    PrintLog("---------AbortPrint()---------");
    const platform::text::WideString text = platform::text::gbkToWide(pAction->pGbkText);
    if (!ref) {
        platform::messageBox(u"Error", text, &bLibraryClosing);
        return true;
    }
    AbortJob(*ref);
    NoteJobStopped(*ref, nBoardIndex, pAction->pGbkText);
    return RunWithoutState(ref, [&text] { platform::messageBox(u"Error", text, &bLibraryClosing); });
}

}  // namespace printport
