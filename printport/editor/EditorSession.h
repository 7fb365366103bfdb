#pragma once
// The one configuration editor of the exports: its model over the published
// controller state and the window library that shows it.
namespace printport::editor {

// TP_OpenCfgEditor: -1 without an initialised state; otherwise 0, also when
// no window could be created (then logged and told to the operator).
int OpenCfgEditor();

// UninitDevice: the editor forgets the state, stops its watcher and closes
// its window.
void ReleaseEditorState();

}  // namespace printport::editor
