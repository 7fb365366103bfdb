/* Open the configuration editor over the running unit. A console or C host returns at once:
 * the editor runs its window on a thread of its own. */
#include "printport/front/OrvanePrintPortDLL.h"

int ExampleEditor(void) {
    return TP_OpenCfgEditor(); /* -1 without a state or without a configured head */
}
