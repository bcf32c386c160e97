// Shared helpers of the record dialog tests: a main window with a table file
// opened through "&Open table...", the "&Records" commands run with a driver
// for their modal dialog, and reading the record list.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "GuiFixture.h"
#include "MainWindowFixture.h"
#include "uAddRec.h"
#include "uIndex.h"
#include "uMain.h"

namespace rectest {

using namespace guitest;

// One control of a dialog: its object name, place and caption.
struct ControlPlace {
  const char* name;
  QRect place;  // an empty size: the size the text needs
  QString text;
};

// Each control exists at its place and size inside the dialog, and a label
// or button shows its caption.
template <std::size_t N>
void ExpectControls(QWidget* dialog, const ControlPlace (&controls)[N]) {
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Find<QWidget>(dialog, c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->pos(), c.place.topLeft());
    if (!c.place.size().isEmpty()) {
      EXPECT_EQ(widget->size(), c.place.size());
    }
    EXPECT_TRUE(dialog->rect().contains(widget->geometry()));
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), c.text);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), c.text);
    }
  }
}

// Clicks a dialog's button: "Button1" is OK, "Button2" is Cancel.
inline void ClickButton(QWidget* dialog, const char* name) {
  auto* button = Find<QPushButton>(dialog, name);
  ASSERT_NE(button, nullptr) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

// The table of the find and filter tests: Id is the place in the order of
// adding; Name falls as Id rises; Score is Id % 7 (a byte).
inline const std::vector<FieldSpec> kScoreFields = {{"Id", fkLong}, {"Name", fkString}, {"Score", fkByte}};
inline const std::vector<IndexSpec> kScoreIndexes = {{"ByName", {2}}, {"ByScoreId", {3, 1}}};

inline std::string ScoreName(int id) {
  char name[16];
  std::snprintf(name, sizeof name, "n%04d", 1000 - id);
  return name;
}

inline std::vector<RecordTexts> ScoreRecords(int count) {
  std::vector<RecordTexts> records;
  for (int id = 1; id <= count; ++id)
    records.push_back({std::to_string(id), ScoreName(id), std::to_string(id % 7)});
  return records;
}

class RecordsTest : public MainWindowFixture {
 protected:
  // A table file in the test's folder, made through the engine.
  QString MakeTableFile(const QString& name, const std::vector<FieldSpec>& fields,
                        const std::vector<IndexSpec>& indexes, const std::vector<RecordTexts>& records) {
    const QString path = dir_.filePath(name);
    std::string why;
    if (!MakeTable(path, fields, indexes, records, &why)) ADD_FAILURE() << why;
    return path;
  }

  // "&Open table..." answered with the path; the table must open.
  void Open(const QString& path) {
    script_.AnswerFile(path);
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_O));
    ASSERT_NE(frm_->Table().CurTable(), nullptr) << path.toStdString();
  }

  // "&Add record..." with `act` driving the dialog; false when the dialog
  // was not shown.
  bool RunAddRecord(const std::function<void(TFrmAddRec*)>& act) {
    ModalDriver<TFrmAddRec> driver(Activated<TFrmAddRec>(act));
    if (!ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_A)) return false;
    return driver.Seen();
  }

  // "&Edit record..." with `act` driving the dialog; false when the dialog
  // was not shown.
  bool RunEdit(const std::function<void(TFrmAddRec*)>& act) {
    ModalDriver<TFrmAddRec> driver(Activated<TFrmAddRec>(act));
    if (!ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_E)) return false;
    return driver.Seen();
  }

  // "&Index..." with `act` driving the dialog.
  bool RunIndex(const std::function<void(TFrmIndex*)>& act) {
    ModalDriver<TFrmIndex> driver(Activated<TFrmIndex>(act));
    if (!ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_I)) return false;
    return driver.Seen();
  }

  // Chooses index k (0 for the order of adding) in "&Index..." with the
  // keyboard.
  void ChooseOrder(int k) {
    ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
      auto* choice = Find<QComboBox>(dialog, "ComboBox1");
      QTest::keyClick(dialog, Qt::Key_I, Qt::AltModifier);
      QTest::keyClick(choice, Qt::Key_Home);
      for (int i = 0; i < k; ++i) QTest::keyClick(choice, Qt::Key_Down);
      ClickButton(dialog, "Button1");
    }));
  }

  // `act` on the dialog once it is the active window, as a window manager
  // makes a new modal dialog; access keys work only in the active window.
  template <typename T>
  static std::function<void(T*)> Activated(const std::function<void(T*)>& act) {
    return [act](T* dialog) {
      ASSERT_TRUE(ShowActive(dialog));
      act(dialog);
    };
  }

  QTableWidget* List() { return Find<QTableWidget>(frm_.get(), "ListView1"); }
  QLineEdit* PageBox() { return Find<QLineEdit>(frm_.get(), "Edit1"); }

  // The one selected row, or -1.
  int SelectedRow() {
    const QModelIndexList rows = List()->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
  }

  // Clicks the first cell of the row (0-based), scrolled into view.
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTableWidgetItem* item = List()->item(row, 0);
    ASSERT_NE(item, nullptr) << "row " << row;
    List()->scrollToItem(item);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, List()->visualItemRect(item).center());
  }

  // Every record of the open table in the order of adding, as its cells
  // show.
  std::vector<QStringList> RecordsAsAdded() {
    std::vector<QStringList> records;
    TTableRec* table = frm_->Table().CurTable();
    for (int32_t position = 1; position <= table->RecordCount; ++position) {
      EXPECT_TRUE(VEKGet(table, 0, position, table->ReadBuffers, 0));
      QStringList cells;
      for (int f = 0; f < table->FieldDefs->Count; ++f)
        cells.append(QString::fromStdString(
            FormatFieldValue(table->FieldDefs->Fields[f].Kind, table->ReadBuffers[f])));
      records.push_back(cells);
    }
    return records;
  }

  // The texts of every row of the record list.
  std::vector<QStringList> Rows() {
    std::vector<QStringList> rows;
    QTableWidget* list = List();
    for (int r = 0; r < list->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < list->columnCount(); ++c)
        cells.append(list->item(r, c) ? list->item(r, c)->text() : QString());
      rows.push_back(cells);
    }
    return rows;
  }

  // The texts of one column of the record list, top to bottom.
  QStringList Column(int column) {
    QStringList texts;
    for (const QStringList& row : Rows()) texts.append(row.value(column));
    return texts;
  }
};

// Runs `open` while the table file is read-only to this process: mode 0444,
// and for the superuser, whom no mode stops, under the effective identity of
// an ordinary user (nobody), which the engine's open then sees. The table
// stays read-only for as long as it is open. Returns an empty text, or why
// the file could not be made read-only.
inline std::string OpenReadOnly(const QString& path, const QString& folder,
                                const std::function<void()>& open) {
  const QByteArray file = QFile::encodeName(path);
  const QByteArray dir = QFile::encodeName(folder);
  if (::chmod(file.constData(), 0444) != 0) return "chmod failed";
  const bool root = ::geteuid() == 0;
  if (root) {
    // nobody must reach the file through the test's private folder.
    if (::chmod(dir.constData(), 0755) != 0) return "chmod of the folder failed";
    if (::setegid(65534) != 0 || ::seteuid(65534) != 0) {
      ::setegid(0);
      ::chmod(dir.constData(), 0700);
      return "cannot take another identity";
    }
  }
  std::string why;
  const int fd = ::open(file.constData(), O_WRONLY);
  if (fd >= 0) {
    ::close(fd);
    why = "the file is writable whatever its mode";
  } else {
    open();
  }
  if (root) {
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();  // the rest of the tests need root again
    ::chmod(dir.constData(), 0700);
  }
  return why;
}

inline QByteArray FileHash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Types the text into the widget as key presses that carry the characters,
// the way a keyboard or an input method delivers them (QTest::keyClicks
// only carries Latin-1).
inline void TypeText(QWidget* widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    QString unit(text.at(i));
    if (text.at(i).isHighSurrogate() && i + 1 < text.size()) unit += text.at(++i);
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, unit, Qt::NoModifier);
  }
}

// Replaces the box's text as a user does: a click, Ctrl+A, then the text
// typed (or Delete for the empty text).
inline void ReplaceText(QLineEdit* box, const QString& text) {
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty())
    QTest::keyClick(box, Qt::Key_Delete);
  else
    TypeText(box, text);
}

// The record dialog's field list and value box.
inline QListWidget* Fields(TFrmAddRec* dialog) { return Find<QListWidget>(dialog, "ListBox1"); }
inline QLineEdit* ValueBox(TFrmAddRec* dialog) { return Find<QLineEdit>(dialog, "Edit1"); }

// Clicks the field's name in the record dialog's field list.
inline void SelectField(TFrmAddRec* dialog, int field) {
  QListWidget* list = Fields(dialog);
  QListWidgetItem* item = list->item(field);
  ASSERT_NE(item, nullptr) << field;
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
  ASSERT_EQ(list->currentRow(), field);
}

// Replaces the text of the record dialog's value box as a user does.
inline void ReplaceValue(TFrmAddRec* dialog, const QString& text) { ReplaceText(ValueBox(dialog), text); }

// Makes the engine's writes fail: a file size limit far below anything the
// engine must write, with SIGXFSZ ignored so that the write fails instead of
// ending the process. The limit is lifted when this object ends.
class FileSizeLimit {
 public:
  FileSizeLimit() = default;
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() { Lift(); }

  bool Apply(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return false;
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!active_) ::signal(SIGXFSZ, previousHandler_);
    return active_;
  }

  void Lift() {
    if (!active_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousHandler_);
    active_ = false;
  }

 private:
  rlimit saved_{};
  sighandler_t previousHandler_ = SIG_DFL;
  bool active_ = false;
};

}  // namespace rectest
