/* Bring the unit up, watch its boards' error codes, bring it down. */
#include <stdio.h>

#include "printport/front/OrvanePrintPortDLL.h"

static int OnBoardErrors(unsigned int* pErrorCodes, int nCount) {
    /* Called on the library's monitor thread; keep it short. */
    for (int i = 0; i < nCount; ++i)
        if (pErrorCodes[i] != 0) fprintf(stderr, "board %d reports %u\n", i, pErrorCodes[i]);
    return 0;
}

int ExampleLifecycle(void) {
    const int nResult = InitDevice(NULL, NULL, 3); /* 3: GH2220 heads */
    if (nResult != 0) {
        fprintf(stderr, "InitDevice = %d, device status %d\n", nResult, GetDeviceStatus());
        UninitDevice();
        return nResult;
    }
    SetCallBackFunc_GetBoardErrorCode(OnBoardErrors);
    int nYDpi = 0, nHeight = 0, nNozzles = 0;
    GetPrintHeadPhysicalInfo(&nYDpi, &nHeight, &nNozzles);
    printf("%d heads of %d nozzles at %d dpi\n", GetPrintHeadCount(), nNozzles, nYDpi);
    SetCallBackFunc_GetBoardErrorCode(NULL);
    UninitDevice();
    return 0;
}
