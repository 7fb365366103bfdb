#pragma once
// The one configuration editor of the exports: its model over the published
// controller state and the window library that shows it.
namespace printport::editor {

// TP_OpenCfgEditor: -1 without a state or with one whose configuration holds
// no head; otherwise 0 (also when some boards did not answer at InitDevice,
// so the configuration can be mended, while InitDevice configures the boards
// of a state whose configuration it read, and when no window could be
// created: then logged and told to the operator).
int OpenCfgEditor();

// UninitDevice: the editor forgets the state, stops its watcher and closes
// its window.
void ReleaseEditorState();

}  // namespace printport::editor
