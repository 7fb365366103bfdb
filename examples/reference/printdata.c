/* One page for one head: 1 bit per pixel, lines of nWidth bits padded to whole bytes. */
#include <stdlib.h>
#include <string.h>

#include "printport/front/OrvanePrintPortDLL.h"

int ExamplePrintData(int nHeadId, int nWidth, int nHeight) {
    const int nBytePerLines = (nWidth + 7) / 8;
    unsigned char* pData = (unsigned char*)malloc((size_t)nBytePerLines * (size_t)nHeight);
    if (!pData) return 4;
    memset(pData, 0xAA, (size_t)nBytePerLines * (size_t)nHeight);
    /* The library copies the page before it returns; the buffer is ours again at once.
     * It waits while the queued pages fill the memory budget. */
    const int nResult = WritePrtData(nHeadId, pData, nBytePerLines, nWidth, nHeight, 1);
    free(pData);
    return nResult;
}
