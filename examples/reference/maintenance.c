/* Spit every head at 2 kHz for half a second, then head 1 alone. */
#include "printport/front/OrvanePrintPortDLL.h"

int ExampleMaintenance(void) {
    const int nResult = Spit(2000, 0.5f); /* 1000 drops a nozzle */
    if (nResult != 0) return nResult;
    return SinglePrintHeadSpit(1, 2000, 0.5f);
}
