// Message box and file dialogs of the program, behind one seam.
//
// Normally these show modal Qt windows. While a DialogScript exists (tests),
// nothing is shown: messages are recorded in the script and file dialogs
// take their answers from it, so a test never blocks on a modal window.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

// A modal box with the text, an OK button, the title "VEKDemo" and no icon.
// detail, when given, stands under the text: the reason of a failure. Both
// are shown as typed, never as markup.
void ShowMessage(const QString& text, const QString& detail = QString());

// A modal box asking `question`, titled "VEKDemo", with the buttons Yes
// and No (Yes the default, Escape as No). True when the user answered Yes.
bool AskYesNo(const QString& question);

// The dialogs as they are shown: filter "VEK table file(*.vek)", default
// suffix "vek", starting in the folder of the file last chosen in either
// (kept in the program's settings). The open dialog accepts existing files only; the save dialog
// asks before overwriting and accepts only a file in an existing folder.
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent);
std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* parent);

// Shows the dialog modally. Returns true and the full path chosen, or false
// when the user cancels.
bool ExecuteOpenDialog(QWidget* parent, QString& path);
bool ExecuteSaveDialog(QWidget* parent, QString& path);

// The dialogs of CSV files, for importing and exporting records: filters
// "CSV files (*.csv)", "Text files (*.txt)" and "All files (*)", starting in
// the folder of the CSV file last chosen in either (kept in the program's
// settings), else in that of the last table file. The import dialog accepts
// existing files only; the save dialog has the default suffix "csv", asks
// before overwriting and accepts only a file in an existing folder.
std::unique_ptr<QFileDialog> MakeImportDialog(QWidget* parent);
std::unique_ptr<QFileDialog> MakeCsvSaveDialog(QWidget* parent);

// Shows the dialog modally, as ExecuteOpenDialog does; the same test seam.
bool ExecuteImportDialog(QWidget* parent, QString& path);
bool ExecuteCsvSaveDialog(QWidget* parent, QString& path);

// The test seam. One script at a time; it is in force from construction to
// destruction.
class DialogScript {
 public:
  DialogScript();
  ~DialogScript();
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  // Queues the answer of the next file dialog, of tables or of CSV files.
  void AnswerFile(const QString& path) { fileAnswers_.emplace_back(path); }
  void CancelFile() { fileAnswers_.emplace_back(std::nullopt); }

  // Every text given to ShowMessage, in order; TakeMessages also forgets them
  // (and their details).
  const QStringList& Messages() const { return messages_; }
  QStringList TakeMessages();
  // The detail given with each message, in the same order ("" for none).
  const QStringList& Details() const { return details_; }

  // Queues the answer of the next question (AskYesNo); every question is
  // recorded. A question with no answer queued counts as answered No.
  void AnswerQuestion(bool yes) { questionAnswers_.push_back(yes); }
  const QStringList& Questions() const { return questions_; }
  std::size_t PendingQuestionAnswers() const { return questionAnswers_.size(); }

  // File dialogs requested with no answer queued (they count as cancelled),
  // and answers queued but never asked for.
  int UnexpectedFileDialogs() const { return unexpectedFileDialogs_; }
  std::size_t PendingFileAnswers() const { return fileAnswers_.size(); }

 private:
  friend void ShowMessage(const QString& text, const QString& detail);
  friend bool AskYesNo(const QString& question);
  // The file dialogs' answer while a script is in force.
  friend bool NextScriptedFile(QString& path);
  bool NextFileAnswer(QString& path);

  std::deque<std::optional<QString>> fileAnswers_;
  QStringList messages_;
  std::deque<bool> questionAnswers_;
  QStringList questions_;
  QStringList details_;
  int unexpectedFileDialogs_ = 0;
};
