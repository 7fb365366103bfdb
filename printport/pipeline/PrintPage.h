#pragma once
// One page of one head as the intake queued it, and the head's page queue.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/lock.h"

struct PrintPage {
    int32_t nPagelable = 0;  // 1 for the head's first page after StartJob, then +1
    std::unique_ptr<uint8_t[]> pData;             // the page's own copy of the image lines
    std::unique_ptr<uint8_t[]> pHeadData_LineBD;  // second plane (Gen5I only)
    uint32_t nDataSize = 0;     // bytes of pData (and of the second plane); 0 once sent
    uint32_t nNozzleLines = 0;  // image lines that are printed
    uint32_t nNozzleBytes = 0;  // nNozzleLines / 8
    uint8_t nBitsPerPixel = 0;
    int32_t nPrintHeadType = 0;
    int32_t nBytePerLines = 0;
    int32_t nWidth = 0;   // pixel columns (along the media)
    int32_t nHeight = 0;  // image lines in pData
    uint16_t nXdpi = 0;   // the x resolution the page was given with
    int32_t ImageStartFirePosition_nm = 0;
    uint8_t bCurrentPassForwardPrint = 0;
    int32_t EEyeDelayDistance_nm = 0;
    std::atomic<bool> bSent{false};            // handed to the board
    std::atomic<PrintPage*> pNext{nullptr};    // next page of the same head
};

// The pages of one head, oldest first, shared without a lock between one
// producer (the intake, serialised by m_csPrtData) and one consumer (the
// head's send thread): the producer only appends behind the tail, the
// consumer only reads from the head and never frees the tail page.
class CPageQueue {
public:
    CPageQueue() = default;
    ~CPageQueue();
    CPageQueue(const CPageQueue&) = delete;
    CPageQueue& operator=(const CPageQueue&) = delete;

    // Producer: appends a page (its label already set) and wakes the consumer.
    void Append(std::unique_ptr<PrintPage> pPage);
    // Consumer: the oldest page, or nullptr.
    PrintPage* Head() const { return pPageQueueHead.load(std::memory_order_acquire); }
    // The newest page, or nullptr.
    PrintPage* Tail() const { return pPageQueueTail.load(std::memory_order_acquire); }
    // Consumer: frees the oldest page, which must have a next page.
    void RemoveHead();
    // Frees every page; neither producer nor consumer may run meanwhile.
    void ReleaseAll();
    // Pages queued (producer side); for tests and the progress of a job.
    size_t CountForTest() const;

    // Set by Append; the consumer waits on it instead of polling blindly.
    platform::Event& PageQueued() { return m_evPageQueued; }

private:
    std::atomic<PrintPage*> pPageQueueHead{nullptr};
    std::atomic<PrintPage*> pPageQueueTail{nullptr};
    platform::Event m_evPageQueued;
};
