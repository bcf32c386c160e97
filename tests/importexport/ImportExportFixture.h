// Shared helpers of the import and export tests: a main window with a table
// open, CSV files written into the test's folder, the commands run with a
// driver for the preview and the progress dialog, and choosing items of
// drop-down lists with the keyboard.
#pragma once

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <string>

#include "RecordsFixture.h"
#include "uImport.h"
#include "uProgress.h"

namespace iotest {

using namespace rectest;

// Drives the modal dialogs of one import or export as they come: the
// preview (when `preview` is set) and the progress dialog (when `progress`
// is set; else it closes by itself once the work is done). So that no test
// ever hangs, every dialog is cancelled when the command takes longer than
// `timeoutMs`.
class CommandDriver {
 public:
  CommandDriver(std::function<void(TFrmImport*)> preview, std::function<void(TFrmProgress*)> progress,
                int timeoutMs = 60000)
      : preview_(std::move(preview)), progress_(std::move(progress)), ticksLeft_(timeoutMs / 10) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  bool PreviewSeen() const { return previewSeen_; }
  bool ProgressSeen() const { return progressSeen_; }
  bool TimedOut() const { return timedOut_; }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* preview = qobject_cast<TFrmImport*>(modal); preview && !previewSeen_) {
      previewSeen_ = true;
      if (preview_) {
        EXPECT_TRUE(ShowActive(preview));
        preview_(preview);
      }
    }
    if (auto* progress = qobject_cast<TFrmProgress*>(modal); progress && !progressSeen_) {
      progressSeen_ = true;
      if (progress_) progress_(progress);
    }
    if (--ticksLeft_ > 0) return;
    timedOut_ = true;
    timer_.stop();
    // The progress dialog stays until its work has stopped: each dialog is
    // asked once.
    QWidget* last = nullptr;
    while (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      if (open == last) break;
      open->reject();
      last = open;
    }
  }

  std::function<void(TFrmImport*)> preview_;
  std::function<void(TFrmProgress*)> progress_;
  QTimer timer_;
  bool previewSeen_ = false;
  bool progressSeen_ = false;
  bool timedOut_ = false;
  int ticksLeft_;
};

// Chooses the item with this text in a drop-down list as a user does with
// the keyboard: the list opened, the item made current, Return.
inline void ChooseItem(QComboBox* box, const QString& text) {
  ASSERT_NE(box, nullptr);
  const int row = box->findText(text);
  ASSERT_GE(row, 0) << text.toStdString() << " is not in " << box->objectName().toStdString();
  box->showPopup();
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
  view->setCurrentIndex(view->model()->index(row, box->modelColumn()));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return !view->isVisible(); }));
  ASSERT_EQ(box->currentText(), text);
}

class ImportExportTest : public RecordsTest {
 protected:
  // A file of these bytes in the test's folder.
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
  }

  static QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("(no file)");
    return file.readAll();
  }

  // "I&mport records..." answered with path, the dialogs driven as given.
  bool RunImport(const QString& path, const std::function<void(TFrmImport*)>& preview,
                 const std::function<void(TFrmProgress*)>& progress = {}) {
    script_.AnswerFile(path);
    CommandDriver driver(preview, progress);
    if (!ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_M)) return false;
    EXPECT_FALSE(driver.TimedOut());
    return driver.PreviewSeen();
  }

  // "E&xport records..." answered with path; true once the command has run
  // to its end. The progress dialog is only shown while the work is still
  // running when the window gets to it: a short export (or one that fails at
  // once) may end before, so `progress` runs only for long work.
  bool RunExport(const QString& path, const std::function<void(TFrmProgress*)>& progress = {}) {
    script_.AnswerFile(path);
    CommandDriver driver({}, progress);
    if (!ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_X)) return false;
    EXPECT_FALSE(driver.TimedOut());
    return !driver.TimedOut();
  }
};

// The preview's controls.
inline QComboBox* DelimiterBox(TFrmImport* dialog) { return Find<QComboBox>(dialog, "ComboBox1"); }
inline QLabel* DetectionNote(TFrmImport* dialog) { return Find<QLabel>(dialog, "Label4"); }
inline QTableWidget* PreviewGrid(TFrmImport* dialog) { return Find<QTableWidget>(dialog, "Grid1"); }
inline QLabel* PreviewNote(TFrmImport* dialog) { return Find<QLabel>(dialog, "Label6"); }
inline QLabel* MappingNote(TFrmImport* dialog) { return Find<QLabel>(dialog, "Label8"); }
inline QPushButton* OkButton(TFrmImport* dialog) { return Find<QPushButton>(dialog, "Button1"); }
// The drop-down list of field `field` (from 1).
inline QComboBox* ColumnBox(TFrmImport* dialog, int field) {
  return dialog->findChild<QComboBox*>(QStringLiteral("FieldColumn%1").arg(field));
}

// Each field's column choice, in field order.
inline QStringList ColumnChoices(TFrmImport* dialog) {
  QStringList texts;
  for (int f = 1; ColumnBox(dialog, f); ++f) texts.append(ColumnBox(dialog, f)->currentText());
  return texts;
}

// The preview's column headers, and its rows.
inline QStringList PreviewHeaders(TFrmImport* dialog) {
  QStringList texts;
  QTableWidget* grid = PreviewGrid(dialog);
  for (int c = 0; c < grid->columnCount(); ++c)
    texts.append(grid->horizontalHeaderItem(c) ? grid->horizontalHeaderItem(c)->text() : QString());
  return texts;
}

inline std::vector<QStringList> PreviewRows(TFrmImport* dialog) {
  std::vector<QStringList> rows;
  QTableWidget* grid = PreviewGrid(dialog);
  for (int r = 0; r < grid->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < grid->columnCount(); ++c)
      cells.append(grid->item(r, c) ? grid->item(r, c)->text() : "");
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace iotest
