// A window library for the tests: TP_OpenCfgEditor hands it the editor's
// model, which it keeps for the test to act on as an operator would, through
// the model's virtual functions only (as the real window does).
#include <atomic>

#include "printport/editor/EditorPlugin.h"

#if defined(_WIN32)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __attribute__((visibility("default")))
#endif

namespace {
std::atomic<printport::editor::CEditorModel*> g_pModel{nullptr};
}

extern "C" {

STANDIN_API int OrvaneEditor_Open(printport::editor::CEditorModel* pModel) {
    g_pModel = pModel;
    return 0;
}

// The model outlives every window and keeps working (on no state) after a
// close, so the test may go on using it.
STANDIN_API void OrvaneEditor_Close() {}

// The model of the last open; nullptr before the first.
STANDIN_API printport::editor::CEditorModel* EditorWindowStandIn_Model() { return g_pModel.load(); }

}  // extern "C"
