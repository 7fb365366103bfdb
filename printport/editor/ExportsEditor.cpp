// The export that opens the configuration editor.
#include "printport/editor/EditorSession.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/OrvanePrintPortDLL.h"

extern "C" int TP_OpenCfgEditor(void) {
    return printport::GuardExport(-1, [] { return printport::editor::OpenCfgEditor(); });
}
