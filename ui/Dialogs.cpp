#include "Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>
#include <stdexcept>

namespace {

DialogScript* g_script = nullptr;

// The narrowest text column of a message box, so that the title "VEKDemo"
// shows whole in the title bar above a short message.
constexpr int kMessageMinWidth = 200;

const QString kTableFilter = QStringLiteral("VEK table file(*.vek)");
const QString kTableSuffix = QStringLiteral("vek");

const QString kLastFolderKey = QStringLiteral("FileDialogs/LastFolder");

const QStringList kCsvFilters = {QStringLiteral("CSV files (*.csv)"), QStringLiteral("Text files (*.txt)"),
                                 QStringLiteral("All files (*)")};
const QString kCsvSuffix = QStringLiteral("csv");
const QString kLastCsvFolderKey = QStringLiteral("FileDialogs/LastCsvFolder");

// The open and save dialogs start in the folder of the file last chosen in
// either of them.
void StartInLastFolder(QFileDialog& dialog) {
  const QString folder = QSettings().value(kLastFolderKey).toString();
  if (!folder.isEmpty() && QDir(folder).exists()) dialog.setDirectory(folder);
}

void RememberFolderOf(const QString& path) {
  QSettings().setValue(kLastFolderKey, QFileInfo(path).absolutePath());
}

// The CSV dialogs start in the folder of the CSV file last chosen; before
// the first, where the table dialogs start.
void StartInLastCsvFolder(QFileDialog& dialog) {
  const QString folder = QSettings().value(kLastCsvFolderKey).toString();
  if (!folder.isEmpty() && QDir(folder).exists())
    dialog.setDirectory(folder);
  else
    StartInLastFolder(dialog);
}

void RememberCsvFolderOf(const QString& path) {
  QSettings().setValue(kLastCsvFolderKey, QFileInfo(path).absolutePath());
}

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

// The save dialog takes only a file in a folder that exists; Qt's own dialog
// would accept any typed path and leave the failure to the engine.
class TSaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
      const QFileInfo file(files.first());
      if (!file.isDir() && !file.dir().exists()) {
        ShowMessage(QStringLiteral("The folder does not exist:"),
                    QDir::toNativeSeparators(file.absolutePath()));
        return;
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

DialogScript::DialogScript() {
  if (g_script) throw std::logic_error("only one DialogScript at a time");
  g_script = this;
}

DialogScript::~DialogScript() { g_script = nullptr; }

QStringList DialogScript::TakeMessages() {
  QStringList taken;
  taken.swap(messages_);
  details_.clear();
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

void ShowMessage(const QString& text, const QString& detail) {
  if (g_script) {
    g_script->messages_.append(text);
    g_script->details_.append(detail);
    return;
  }
  QMessageBox box(MessageParent());
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowTitle(QStringLiteral("VEKDemo"));
  box.setIcon(QMessageBox::NoIcon);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  if (!detail.isEmpty()) {
    box.setInformativeText(detail);
    // The informative text is a label of its own that would take markup.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  box.setStandardButtons(QMessageBox::Ok);
  // Wide enough for the title bar to show the title whole.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(kMessageMinWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  box.exec();
}

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setObjectName(QStringLiteral("OpenDialog1"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(kTableFilter);
  dialog->setDefaultSuffix(kTableSuffix);
  StartInLastFolder(*dialog);
  return dialog;
}

std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* parent) {
  auto dialog = std::make_unique<TSaveDialog>(parent);
  dialog->setObjectName(QStringLiteral("SaveDialog1"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(kTableFilter);
  dialog->setDefaultSuffix(kTableSuffix);
  StartInLastFolder(*dialog);
  return dialog;
}

bool ExecuteOpenDialog(QWidget* parent, QString& path) {
  const bool chosen =
      g_script ? g_script->NextFileAnswer(path) : ExecuteFileDialog(*MakeOpenDialog(parent), path);
  if (chosen) RememberFolderOf(path);
  return chosen;
}

bool ExecuteSaveDialog(QWidget* parent, QString& path) {
  const bool chosen =
      g_script ? g_script->NextFileAnswer(path) : ExecuteFileDialog(*MakeSaveDialog(parent), path);
  if (chosen) RememberFolderOf(path);
  return chosen;
}

std::unique_ptr<QFileDialog> MakeImportDialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setObjectName(QStringLiteral("ImportDialog1"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters(kCsvFilters);
  StartInLastCsvFolder(*dialog);
  return dialog;
}

std::unique_ptr<QFileDialog> MakeCsvSaveDialog(QWidget* parent) {
  auto dialog = std::make_unique<TSaveDialog>(parent);
  dialog->setObjectName(QStringLiteral("CsvSaveDialog1"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters(kCsvFilters);
  dialog->setDefaultSuffix(kCsvSuffix);
  StartInLastCsvFolder(*dialog);
  return dialog;
}

bool ExecuteImportDialog(QWidget* parent, QString& path) {
  const bool chosen =
      g_script ? g_script->NextFileAnswer(path) : ExecuteFileDialog(*MakeImportDialog(parent), path);
  if (chosen) RememberCsvFolderOf(path);
  return chosen;
}

bool ExecuteCsvSaveDialog(QWidget* parent, QString& path) {
  const bool chosen =
      g_script ? g_script->NextFileAnswer(path) : ExecuteFileDialog(*MakeCsvSaveDialog(parent), path);
  if (chosen) RememberCsvFolderOf(path);
  return chosen;
}
