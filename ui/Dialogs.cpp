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

// The four file dialogs differ only in these facts.
struct TFileDialogKind {
  const char* ObjectName;
  QFileDialog::AcceptMode Mode;
  QStringList Filters;
  QString Suffix;             // the default suffix; empty for none
  QString FolderKey;          // where the folder of the file last chosen is kept
  QString FallbackFolderKey;  // where to start before the first; empty for nowhere
};

const QString kLastFolderKey = QStringLiteral("FileDialogs/LastFolder");
const QString kLastCsvFolderKey = QStringLiteral("FileDialogs/LastCsvFolder");
const QStringList kTableFilters = {QStringLiteral("VEK table file(*.vek)")};
const QStringList kCsvFilters = {QStringLiteral("CSV files (*.csv)"), QStringLiteral("Text files (*.txt)"),
                                 QStringLiteral("All files (*)")};

// The table dialogs start in the folder of the table file last chosen in
// either of them; the CSV dialogs in that of the CSV file last chosen, and
// before the first, where the table dialogs start.
const TFileDialogKind kOpenTable{"OpenDialog1",         QFileDialog::AcceptOpen, kTableFilters,
                                 QStringLiteral("vek"), kLastFolderKey,          QString()};
const TFileDialogKind kSaveTable{"SaveDialog1",         QFileDialog::AcceptSave, kTableFilters,
                                 QStringLiteral("vek"), kLastFolderKey,          QString()};
const TFileDialogKind kOpenCsv{"ImportDialog1", QFileDialog::AcceptOpen, kCsvFilters,
                               QString(),       kLastCsvFolderKey,       kLastFolderKey};
const TFileDialogKind kSaveCsv{"CsvSaveDialog1",      QFileDialog::AcceptSave, kCsvFilters,
                               QStringLiteral("csv"), kLastCsvFolderKey,       kLastFolderKey};

void StartInLastFolder(QFileDialog& dialog, const TFileDialogKind& kind) {
  for (const QString& key : {kind.FolderKey, kind.FallbackFolderKey}) {
    if (key.isEmpty()) continue;
    const QString folder = QSettings().value(key).toString();
    if (!folder.isEmpty() && QDir(folder).exists()) {
      dialog.setDirectory(folder);
      return;
    }
  }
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

bool NextScriptedFile(QString& path) { return g_script->NextFileAnswer(path); }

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

bool AskYesNo(const QString& question) {
  if (g_script) {
    g_script->questions_.append(question);
    if (g_script->questionAnswers_.empty()) return false;
    const bool yes = g_script->questionAnswers_.front();
    g_script->questionAnswers_.pop_front();
    return yes;
  }
  QMessageBox box(MessageParent());
  box.setObjectName(QStringLiteral("QuestionBox"));
  box.setWindowTitle(QStringLiteral("VEKDemo"));
  box.setIcon(QMessageBox::Question);
  box.setTextFormat(Qt::PlainText);
  box.setText(question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(kMessageMinWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  return box.exec() == QMessageBox::Yes;
}

namespace {

// The save dialogs take only a file in a folder that exists (TSaveDialog).
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const TFileDialogKind& kind) {
  std::unique_ptr<QFileDialog> dialog = kind.Mode == QFileDialog::AcceptSave
                                            ? std::make_unique<TSaveDialog>(parent)
                                            : std::make_unique<QFileDialog>(parent);
  dialog->setObjectName(QString::fromLatin1(kind.ObjectName));
  dialog->setAcceptMode(kind.Mode);
  dialog->setFileMode(kind.Mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                           : QFileDialog::ExistingFile);
  dialog->setNameFilters(kind.Filters);
  if (!kind.Suffix.isEmpty()) dialog->setDefaultSuffix(kind.Suffix);
  StartInLastFolder(*dialog, kind);
  return dialog;
}

// Shown as the user sees it, or answered by the test seam; the folder of a
// file chosen is remembered for the next dialog of its kind.
bool ExecuteFileDialog(QWidget* parent, const TFileDialogKind& kind, QString& path) {
  const bool chosen =
      g_script ? NextScriptedFile(path) : ExecuteFileDialog(*MakeFileDialog(parent, kind), path);
  if (chosen) QSettings().setValue(kind.FolderKey, QFileInfo(path).absolutePath());
  return chosen;
}

}  // namespace

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent) { return MakeFileDialog(parent, kOpenTable); }
std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* parent) { return MakeFileDialog(parent, kSaveTable); }
std::unique_ptr<QFileDialog> MakeImportDialog(QWidget* parent) { return MakeFileDialog(parent, kOpenCsv); }
std::unique_ptr<QFileDialog> MakeCsvSaveDialog(QWidget* parent) { return MakeFileDialog(parent, kSaveCsv); }

bool ExecuteOpenDialog(QWidget* parent, QString& path) { return ExecuteFileDialog(parent, kOpenTable, path); }
bool ExecuteSaveDialog(QWidget* parent, QString& path) { return ExecuteFileDialog(parent, kSaveTable, path); }
bool ExecuteImportDialog(QWidget* parent, QString& path) { return ExecuteFileDialog(parent, kOpenCsv, path); }
bool ExecuteCsvSaveDialog(QWidget* parent, QString& path) {
  return ExecuteFileDialog(parent, kSaveCsv, path);
}
