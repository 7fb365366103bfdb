#pragma once
// The entry points of the editor's window library, which the core loads by
// name so that the library itself needs no toolkit.
#include "printport/editor/EditorModel.h"

// The window library's name beside the print-port library (lib<stem>.so here).
inline constexpr char kEditorPluginName[] = "OrvanePrintPortEditor.dll";
inline constexpr char kEditorOpenEntry[] = "OrvaneEditor_Open";
inline constexpr char kEditorCloseEntry[] = "OrvaneEditor_Close";

extern "C" {
// Destroys an open editor window and creates a new one over pModel, modeless.
// 0 when the window is shown (or, from a thread other than that of a host's
// Qt application, queued to it); otherwise a system error code (a window
// cannot be created, e.g. no display). The model outlives every window.
using PfnOrvaneEditorOpen = int (*)(printport::editor::CEditorModel* pModel);
// UninitDevice and the library's unload: destroys the window; on return the
// model is no longer used. The window thread the library may run stays for
// the next open (one Qt application per process) and ends at process exit.
// (A window on a host's application thread, closed from another thread,
// stays open without a state and goes when the application quits.)
using PfnOrvaneEditorClose = void (*)();

#ifdef PRINTPORT_EDITOR_VIEW_BUILT_IN
// The Windows build has its Win32 view inside the library, behind the same
// two entry points.
int OrvaneEditor_Open(printport::editor::CEditorModel* pModel);
void OrvaneEditor_Close();
#endif
}
