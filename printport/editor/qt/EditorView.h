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
// Asks a yes/no question (object name "question"); true for yes.
bool Ask(QWidget* pParent, const std::string& gbkQuestion);
// Marks the entry of a field key (a bank cell for nRow >= 0) in the page and
// clears earlier marks; an empty key only clears.
void MarkField(QWidget* pPage, const std::string& strField, int nRow);
// A result: its field marked, its message shown.
void ShowResult(QWidget* pPage, const ActionResult& result);
// A check before an action: the refusal shown, or every question asked; true
// when the action may go on.
bool Confirmed(QWidget* pPage, const Precheck& check);

// Loads Qt's own Chinese translations into the application once, so its
// standard dialogs and buttons speak the editor's language.
void InstallQtTranslations();

// The main window (103): page tree on the left, the selected page on the
// right. Destroying it stops the model's watcher and any connection test.
QWidget* CreateMainWindow(CEditorModel& model);

}  // namespace printport::editor::view
