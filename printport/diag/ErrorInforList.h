#pragma once
// The time-stamped list of library-side errors that the configuration editor shows.
#include <cstdint>
#include <vector>

#include "platform/lock.h"
#include "platform/text.h"

namespace printport {

// Error types of AddErrorInfor (a number space of their own, apart from board error codes).
enum ErrorInforType : int32_t {
    ErrorType_ConfigReload = 1,
    ErrorType_SocketInit = 2,
    ErrorType_BoardDisconnected = 3,
    ErrorType_WaveformRead = 5,
    ErrorType_UdpNotInitialised = 6,
    ErrorType_TifRead = 7,
    ErrorType_StartPrint = 10,
    ErrorType_DataMode = 11,
    ErrorType_QueryThread = 12,
    ErrorType_JobStopped = 13,  // the library stopped a job: the reason and the board
    ErrorType_TiffLibLoad = 1001,
    ErrorType_TiffLibEntry = 1002,
    ErrorType_TiffLibHandle = 1003,
    ErrorType_TiffInit = 1004,
};

// The operator texts of the error types, in the library's narrow code page (GBK).
namespace ErrorText {
inline constexpr char kConfigReloadFailed[] = "\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFEPrintParam_G5.xml\xD6\xD8\xD0\xC2\xBC\xD3\xD4\xD8\xCA\xA7\xB0\xDC";  // "配置文件PrintParam_G5.xml重新加载失败"
inline constexpr char kSocketInitFailed[] = "\xB3\xF5\xCA\xBC\xBB\xAF\xCC\xD7\xBD\xD3\xD7\xD6\xCA\xA7\xB0\xDC";  // "初始化套接字失败"
inline constexpr char kPrintHead[] = "\xC5\xE7\xCD\xB7";  // "喷头"
inline constexpr char kDisconnected[] = "\xB6\xCF\xBF\xAA\xC1\xAC\xBD\xD3!";  // "断开连接!"
inline constexpr char kConnectTestFormat[] = "%s%s \xB0\xE5\xBF\xA8ip:%s,\xB6\xCB\xBF\xDA\xBA\xC5:%s,%s";  // "%s%s 板卡ip:%s,端口号:%s,%s"
inline constexpr char kWaveformReadFailed[] = "\xB6\xC1\xC8\xA1\xB2\xA8\xD0\xCE\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC";  // "读取波形文件失败"
inline constexpr char kUdpNotInitialised[] = "UDP\xB6\xD4\xCF\xF3\xC3\xBB\xD3\xD0\xB3\xF5\xCA\xBC\xBB\xAF";  // "UDP对象没有初始化"
inline constexpr char kTifReadFailed[] = "\xB6\xC1\xC8\xA1Tif\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xB4\xED\xCE\xF3";  // "读取Tif文件数据错误"
inline constexpr char kStartPrintFailed[] = "\xBF\xAA\xCA\xBC\xB4\xF2\xD3\xA1\xCA\xA7\xB0\xDC";  // "开始打印失败"
inline constexpr char kDataModeFailed[] = "\xCA\xFD\xBE\xDD\xC4\xA3\xCA\xBD\xCA\xA7\xB0\xDC";  // "数据模式失败"
// kJobStopped + ": " + reason + ", " + "喷头" + name + " (address:port)"
inline constexpr char kJobStoppedFormat[] = "%s: %s, %s%s (%s:%d)";
inline constexpr char kJobStopped[] = "\xB4\xF2\xD3\xA1\xD7\xF7\xD2\xB5\xD2\xD1\xCD\xA3\xD6\xB9";  // "打印作业已停止"
inline constexpr char kQueryThreadFailed[] = "\xB4\xB4\xBD\xA8\xB2\xE9\xD1\xAF\xCF\xDF\xB3\xCC\xCA\xA7\xB0\xDC";  // "创建查询线程失败"
inline constexpr char kTiffLibLoadFailed[] = "KestoTiffOpretor.dll\xB6\xAF\xCC\xAC\xBF\xE2\xBC\xD3\xD4\xD8\xCA\xA7\xB0\xDC";  // "KestoTiffOpretor.dll动态库加载失败"
inline constexpr char kTiffLibEntryFailed[] = "\xBB\xF1\xC8\xA1KestoTiffOpretor.dll\xB6\xAF\xCC\xAC\xBF\xE2\xBD\xD3\xBF\xDA\xB5\xD8\xD6\xB7\xCA\xA7\xB0\xDC";  // "获取KestoTiffOpretor.dll动态库接口地址失败"
inline constexpr char kTiffLibHandleFailed[] = "\xB4\xB4\xBD\xA8KestoTiffOpretor.dll\xB6\xAF\xCC\xAC\xBF\xE2\xBE\xE4\xB1\xFA\xCA\xA7\xB0\xDC";  // "创建KestoTiffOpretor.dll动态库句柄失败"
inline constexpr char kTiffInitFailed[] = "\xB3\xF5\xCA\xBC\xBB\xAFTiff\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC";  // "初始化Tiff文件失败"
}  // namespace ErrorText

struct ErrorInfor {
    int32_t nType = 0;
    platform::text::WideString strMessage;
    platform::text::WideString strTime;  // "%02d:%02d:%02d"
};

class CErrorInforList {
public:
    void AddErrorInfor(int32_t nType, const platform::text::WideString& strMessage);
    // Convenience for the GBK narrow texts the library keeps its messages in.
    void AddErrorInforAnsi(int32_t nType, const char* pGbkMessage);
    // Empties the list and adds one entry (used by the configuration reader).
    void ResetWithOneEntry(int32_t nType, const platform::text::WideString& strMessage);
    // Entries in order of addition, copied under the lock.
    std::vector<ErrorInfor> CopyEntries() const;
    bool IsChanged() const;

private:
    mutable platform::RecursiveLock m_Lock;
    std::vector<ErrorInfor> m_Entries GUARDED_BY(m_Lock);
    bool m_bChanged GUARDED_BY(m_Lock) = false;
};

}  // namespace printport
