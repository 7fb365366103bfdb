#pragma once
// The configuration editor's window in Qt Widgets. It shows the model and
// forwards the operator's actions to it; every rule lives in the model.
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "printport/editor/EditorModel.h"

namespace printport::editor::view {

QString FromGbk(const std::string& gbk);
std::string ToGbk(const QString& text);

// Shows a model message as a Qt message box (nothing for an empty one).
void ShowMessage(QWidget* pParent, const std::string& gbk);

// The main window (103): page tree on the left, the selected page on the
// right. Destroying it stops the model's watcher and any connection test.
QWidget* CreateMainWindow(CEditorModel& model);

}  // namespace printport::editor::view
