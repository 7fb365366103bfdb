/* What the status cache holds of every board. Serial numbers are padded, not terminated. */
#include <stdio.h>

#include "printport/front/OrvanePrintPortDLL.h"

enum { kMaxBoards = 16 };

int ExampleStatus(void) {
    const int nBoards = GetPrintHeadCount();
    if (nBoards <= 0 || nBoards > kMaxBoards) return -1;
    float afTemperatures[kMaxBoards];
    unsigned int anCodes[kMaxBoards];
    unsigned char aBoardSN[kMaxBoards][32];
    unsigned short anFirmware[kMaxBoards];
    /* Array queries want room for every board (nCount at least the board count). */
    if (TP_GetPrintHeadTemp(afTemperatures, kMaxBoards) != 0) return 10;
    if (GetBoardErrorCode(anCodes, kMaxBoards) != 0) return 10;
    if (GetBoardSN(aBoardSN, kMaxBoards) != 0) return 10;
    if (GetFirmwareVersion(anFirmware, kMaxBoards) != 0) return 10;
    for (int i = 0; i < nBoards; ++i)
        printf("board %d: %.32s firmware %u, head %.1f C, error %u, printed %d\n", i, (const char*)aBoardSN[i],
               anFirmware[i], (double)afTemperatures[i], anCodes[i], TP_GetPrintedLabel(i));
    printf("device status %d, system error 0x%X\n", GetDeviceStatus(), GetSystemErrorStatus());
    return 0;
}
