/* Read the general parameters, then switch one head off. Every document is GBK text. */
#include <stdio.h>

#include "printport/front/OrvanePrintPortDLL.h"

int ExampleDocuments(void) {
    char szGeneral[8192];
    int nResult = Tp_GetGeneralParam(szGeneral, (int)sizeof szGeneral);
    if (nResult != 0) return nResult; /* 10: the buffer is too small, nothing written */
    printf("%s\n", szGeneral);
    char szHead[4096];
    nResult = TP_GetPrintHeadParam("K1", szHead, (int)sizeof szHead);
    if (nResult != 0) return nResult; /* 1: no head of that name */
    return TP_SetHeadParam("<PrintController><PhysicalPrintHeadParam HeadName=\"K1\" IsEnabled=\"False\"/>"
                           "</PrintController>");
}
