/* Move head 0's electric-eye distance by 0.5 mm for this run only; the file is not changed. */
#include "printport/front/OrvanePrintPortDLL.h"

int ExampleGeometry(void) {
    const int nResult = AdjustHeaderParamValues(0, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f);
    if (nResult != 0) return nResult;
    return SetPrintHeadParamValue(); /* every board again with the configured values */
}
