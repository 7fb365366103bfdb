/* A Windows host linked with an import library of the zip (MSVC's .lib or mingw's .dll.a),
 * run from the zip's bin folder: no boards, so only the answers without a unit. */
#include <stdio.h>

#include <OrvanePrintPortDLL.h>

int main(void) {
    int dpi = 0, height = 0, nozzles = 0;
    char document[64];
    const int count = GetPrintHeadCount();
    const int info = GetPrintHeadPhysicalInfo(&dpi, &height, &nozzles);
    const int general = Tp_GetGeneralParam(document, (int)sizeof document);
    printf("count %d info %d %d %d %d general %d\n", count, info, dpi, height, nozzles, general);
    return count == -1 && info == 1 && general == -1 ? 0 : 1;
}
