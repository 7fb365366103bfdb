/* A job whose printing starts only once the first pages are on the boards. */
#include "printport/front/OrvanePrintPortDLL.h"

int ExampleJob(const unsigned char* pPage, int nBytePerLines, int nWidth, int nHeight, int nPages) {
    int nResult = StartJob_NoAutoStartPrint(600, 1); /* 600 dpi along the media, run-out detection on */
    if (nResult != 0) return nResult;
    for (int i = 0; i < nPages && nResult == 0; ++i) {
        nResult = WritePrtData_PerImage(pPage, nBytePerLines, nWidth, nHeight, 1);
        if (i == 1) StartPrint();
    }
    if (nResult != 0) {
        AbortPrint(); /* stops every board; the pages still queued are dropped */
        EndJob();
        return nResult;
    }
    return EndJob(); /* waits until every page sent is printed; 15 when some were not */
}
