/*
 * Keeps one head's pages in a linked list that owns its nodes and is passed between producer and
 * consumer through atomic pointers alone. Because RemoveHead leaves the last page in place, the
 * list does not become empty again after the first append until ReleaseAll.
 */
#include "printport/pipeline/PrintPage.h"

CPageQueue::~CPageQueue() { ReleaseAll(); }

void CPageQueue::Append(std::unique_ptr<PrintPage> pPage)
{
    PrintPage* pNew = pPage.release();
    pNew->pNext.store(nullptr, std::memory_order_relaxed);
    PrintPage* pTail = pPageQueueTail.load(std::memory_order_relaxed);
    if (pTail == nullptr) {
        pPageQueueTail.store(pNew, std::memory_order_release);
        // Tail is stored first, so a consumer that sees this head also sees a tail.
        pPageQueueHead.store(pNew, std::memory_order_release);
    } else {
        // Publishes the page's fields to the consumer.
        pTail->pNext.store(pNew, std::memory_order_release);
        pPageQueueTail.store(pNew, std::memory_order_release);
    }
    m_evPageQueued.set();
}

void CPageQueue::RemoveHead()
{
    PrintPage* pHead = Head();
    if (pHead == nullptr)
        return;
    PrintPage* pNext = pHead->pNext.load(std::memory_order_acquire);
    if (pNext == nullptr)
        return;  // the last page stays: the producer appends behind it
    pPageQueueHead.store(pNext, std::memory_order_release);
    std::unique_ptr<PrintPage> pFreed(pHead);
}

void CPageQueue::ReleaseAll()
{
    PrintPage* pPage = pPageQueueHead.exchange(nullptr);
    pPageQueueTail.store(nullptr);
    while (pPage != nullptr) {
        std::unique_ptr<PrintPage> pFreed(pPage);
        // Read before pFreed deletes the page at the end of the round.
        pPage = pPage->pNext.load();
    }
    m_evPageQueued.reset();
}

size_t CPageQueue::CountForTest() const
{
    size_t n = 0;
    for (const PrintPage* p = Head(); p != nullptr; p = p->pNext.load(std::memory_order_acquire))
        ++n;
    return n;
}
