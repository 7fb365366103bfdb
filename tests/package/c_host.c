/* A C host built against the installed package (pkg-config): one job of per-image pages
 * on the boards the configuration beside the installed library names. */
#define _DEFAULT_SOURCE /* usleep */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <OrvanePrintPortDLL.h>

static int failed(const char* what, int result) {
    printf("%s returned %d\n", what, result);
    return 1;
}

int main(int argc, char** argv) {
    const int pages = argc > 1 ? atoi(argv[1]) : 4;
    int result, n, waited;
    if ((result = InitDevice(0, 0, 3)) != 0) return failed("InitDevice", result);
    const int heads = GetPrintHeadCount();
    const int lines = 384 * heads, bytesPerLine = 4;
    unsigned char* image = malloc((size_t)(lines * bytesPerLine));
    if (image == NULL) return failed("malloc", 0);
    if ((result = StartJob(600, 0)) != 0) return failed("StartJob", result);
    for (n = 1; n <= pages; ++n) {
        memset(image, n, (size_t)(lines * bytesPerLine));
        if ((result = WritePrtData_PerImage(image, bytesPerLine, 32, lines, 1)) != 0)
            return failed("WritePrtData_PerImage", result);
    }
    /* The limit only keeps a broken run from hanging. */
    for (waited = 0; TP_GetPrintedLabel(-1) != pages && waited < 60000; waited += 10) usleep(10000);
    if ((result = EndJob()) != 0) return failed("EndJob", result);
    printf("heads %d printed %d\n", heads, TP_GetPrintedLabel(-1));
    UninitDevice();
    free(image);
    return 0;
}
