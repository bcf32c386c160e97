#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <stdexcept>

namespace {

DialogScript* g_script = nullptr;

const QString kTableFilter = QStringLiteral("VEK table file(*.vek)");
const QString kTableSuffix = QStringLiteral("vek");

bool ExecuteFileDialog(QFileDialog& dialog, QString& path) {
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  path = files.first();
  return true;
}

// The window a message box belongs to: the modal dialog or window the user
// is in, else the program's main window (for instance while the main window
// is shown but not yet active at start-up).
QWidget* MessageParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && qobject_cast<QMainWindow*>(top)) return top;
  return nullptr;
}

}  // namespace

DialogScript::DialogScript() {
  if (g_script) throw std::logic_error("only one DialogScript at a time");
  g_script = this;
}

DialogScript::~DialogScript() { g_script = nullptr; }

QStringList DialogScript::TakeMessages() {
  QStringList taken;
  taken.swap(messages_);
  return taken;
}

bool DialogScript::NextFileAnswer(QString& path) {
  if (fileAnswers_.empty()) {
    ++unexpectedFileDialogs_;
    return false;
  }
  const std::optional<QString> answer = fileAnswers_.front();
  fileAnswers_.pop_front();
  if (!answer) return false;
  path = *answer;
  return true;
}

void ShowMessage(const QString& text) {
  if (g_script) {
    g_script->messages_.append(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("VEKDemo"), text, QMessageBox::Ok, MessageParent());
  box.setObjectName(QStringLiteral("MessageBox"));
  box.exec();
}

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setObjectName(QStringLiteral("OpenDialog1"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(kTableFilter);
  dialog->setDefaultSuffix(kTableSuffix);
  return dialog;
}

std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setObjectName(QStringLiteral("SaveDialog1"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(kTableFilter);
  dialog->setDefaultSuffix(kTableSuffix);
  return dialog;
}

bool ExecuteOpenDialog(QWidget* parent, QString& path) {
  if (g_script) return g_script->NextFileAnswer(path);
  return ExecuteFileDialog(*MakeOpenDialog(parent), path);
}

bool ExecuteSaveDialog(QWidget* parent, QString& path) {
  if (g_script) return g_script->NextFileAnswer(path);
  return ExecuteFileDialog(*MakeSaveDialog(parent), path);
}
