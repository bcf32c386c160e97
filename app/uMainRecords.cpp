// The main window's record commands: add, edit, delete, find, copy, paste,
// import and export. Those that change the table run off the window's
// thread (RunOnTable), so that another program's change never stops it.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTableWidget>
#include <algorithm>
#include <string>

#include "Clipboard.h"
#include "Dialogs.h"
#include "ImportExport.h"
#include "Text.h"
#include "uAddRec.h"
#include "uFind.h"
#include "uMain.h"
#include "uMainTexts.h"
#include "uProgress.h"

namespace {

// A change of a record shows its progress dialog only when it waits.
constexpr int kShowWaitAfterMs = 300;

}  // namespace

void TFrmMain::RunOnTable(const QString& caption, const QString& what,
                          const std::function<void(TProgress&)>& work) {
  RunWithProgress(this, caption, what, TProgressKind::Wait, 0, work, kShowWaitAfterMs);
}

bool TFrmMain::RowCommandDone(TOpenTable::TRowResult result, const TRowTexts& texts) {
  switch (result) {
    case TOpenTable::TRowResult::Done: return true;
    case TOpenTable::TRowResult::Stale:
      ShowCurrentPageAgain();
      ShowMessage(kRowsOutOfDate);
      return false;
    case TOpenTable::TRowResult::Failed: ShowMessage(texts.Failed, QString::fromUtf8(Table_.Reason())); break;
    case TOpenTable::TRowResult::Busy:
      ShowMessage(kTableBusy + QLatin1Char(' ') + texts.Busy, QString::fromUtf8(Table_.Reason()));
      break;
    case TOpenTable::TRowResult::Gone:
      // The page as the table is now, under the message.
      ShowCurrentPageAgain();
      ShowMessage(texts.Gone);
      return false;
    case TOpenTable::TRowResult::Cancelled:
      ShowStatus(QStringLiteral("Cancelled: nothing was changed."));
      break;
  }
  // A command that moved the table to another program's state before it
  // failed: the window shows that state (and opens the filter again).
  FollowOtherPrograms();
  return false;
}

bool TFrmMain::RowCommandDone(TOpenTable::TRowResult result, const QString& failed) {
  return RowCommandDone(result, {failed, QStringLiteral("Nothing was changed."), kRecordsGone});
}

bool TFrmMain::RowCommandDone(bool done, const QString& failed) {
  return RowCommandDone(done ? TOpenTable::TRowResult::Done : TOpenTable::TRowResult::Failed, failed);
}

// "&Add record...": the dialog edits the entry buffers; on OK the record goes
// to the engine (off the window's thread: another program may keep the
// table busy for a while) and the page named in the page box is shown again,
// while the status bar says where the record went ("&Go to the last added
// record" shows it). A record the engine refuses is reported, and the
// typed values stay for another try; when another program kept the table
// busy, the dialog opens again with them.
void TFrmMain::Addrecord1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  int64_t listed = 0;
  for (;;) {
    if (!ExecuteAddRecord(this, Table_.FieldDefs(), Table_.FieldValues().Data())) return;
    listed = Table_.RecordCount();
    bool added = false, cancelled = false;
    RunOnTable(QStringLiteral("Add record"), QStringLiteral("Adding a record to %1").arg(TableFileName_),
               [&](TProgress& progress) {
                 added = Table_.AddRecord();
                 cancelled = progress.Cancel.load();
               });
    if (added) break;
    if (cancelled) {
      ShowStatus(QStringLiteral("Add record cancelled: no record was added."));
      return;
    }
    if (!Table_.Busy()) {
      ShowMessage(QStringLiteral("Add record failed!"), QString::fromUtf8(Table_.Reason()));
      return;
    }
    ShowMessage(kTableBusy + QStringLiteral(" The record was not added. ") + kValuesKept,
                QString::fromUtf8(Table_.Reason()));
  }
  // Said, and the way there offered, before the page is read: a page box
  // that holds no number stops the refresh.
  ShowStatus(AddedText(listed));
  EnableRowCommands();
  RefreshPage();
}

QString TFrmMain::AddedText(int64_t listedBefore) {
  const bool filtered = Table_.IsFiltered();
  // A filter's view holds the record exactly when it satisfies the
  // conditions.
  if (filtered && Table_.RecordCount() <= listedBefore)
    return QStringLiteral("Added, but not among the filtered records: the filter leaves it out");
  const int32_t index = Table_.CurIndex();
  QString order =
      index == 0 ? QStringLiteral("the order of adding")
                 : QStringLiteral("the order %1").arg(NameText(Table_.IndexDefs().Indexes[index - 1].Name));
  if (filtered) order = QStringLiteral("the filtered records in ") + order;
  const std::optional<int32_t> position = Table_.PositionOfLastAdded();
  if (!position) return QStringLiteral("Added to %1; its place there could not be told").arg(order);
  const QLocale locale;
  return QStringLiteral("Added as record %1 of %2: page %3")
      .arg(locale.toString(*position), order, locale.toString(PlaceOfPosition(*position).Page));
}

void TFrmMain::Gotothelastaddedrecord1Click() {
  if (!Table_.IsOpen()) return;
  const std::optional<int32_t> position = Table_.PositionOfLastAdded();
  if (position && ShowPosition(*position)) {
    ListView1->setFocus();
    return;
  }
  // Gone since the item was enabled (another program's change, say).
  EnableRowCommands();
  ShowStatus(QStringLiteral("The record added last is not in the list now."));
}

// "&Edit record...": the selected record in a dialog of its own buffers
// (the entry buffers of "&Add record..." stay as they are), as its row
// showed it; OK writes it where the record stands now (off the window's
// thread) and shows the page where the record then is, with its row
// selected. When another program kept the table busy, or changed or
// deleted the record, nothing is written, the page shows the table as it
// is, and the dialog opens again with the values typed. On a read-only
// table (a double click or Enter on a row) the status bar says why nothing
// opens, before anything could be typed.
void TFrmMain::Editrecord1Click() {
  if (!Table_.IsOpen()) return;
  const int row = SelectedRow();
  if (row < 0) return;
  if (Table_.IsReadOnly()) {
    statusBar()->showMessage(kCannotEdit);
    return;
  }
  const std::optional<TShownRecord> record = Table_.ShownRecord(row);
  if (!record) {
    RowCommandDone(TOpenTable::TRowResult::Stale, QString());
    return;
  }
  TValueBuffers values(Table_.FieldDefs());
  values.CopyFrom(record->Values.Data());
  const TRowTexts texts{QStringLiteral("Edit record failed!"),
                        QStringLiteral("The record was not changed. ") + kValuesKept,
                        kRecordGone + QStringLiteral(" Your change was not made. ") + kValuesKept};
  for (;;) {
    if (!ExecuteEditRecord(this, Table_.FieldDefs(), values.Data())) return;
    std::optional<int32_t> position;
    TOpenTable::TRowResult result = TOpenTable::TRowResult::Failed;
    RunOnTable(QStringLiteral("Edit record"), QStringLiteral("Changing a record of %1").arg(TableFileName_),
               [&](TProgress& progress) {
                 result =
                     Table_.PutRecord(*record, values.Data(), position, &ReportChangeProgress, &progress);
               });
    const bool again = result == TOpenTable::TRowResult::Busy || result == TOpenTable::TRowResult::Gone;
    if (!RowCommandDone(result, texts)) {
      if (again && Table_.IsOpen()) continue;
      return;
    }
    if (!position || !ShowPosition(*position)) ShowCurrentPageAgain();
    return;
  }
}

void TFrmMain::Find1Click() {
  if (!Table_.IsOpen()) return;
  if (Table_.RecordCount() == 0) {
    // No key or record number could be answered.
    ShowMessage(QStringLiteral("The table has no records to find."));
    return;
  }
  if (!ExecuteFind(this, {Table_.FieldDefs(), Table_.IndexDefs(), Table_.CurIndex(), Table_.RecordCount(),
                          Table_.FindValues(), Table_.FindNumber()}))
    return;
  ShowFound();
}

void TFrmMain::ShowFound() {
  if (!Table_.IsOpen()) return;
  int32_t position = 0;
  if (!RowCommandDone(Table_.Find(position), QStringLiteral("Find record failed!"))) return;
  const int64_t count = Table_.RecordCount();
  if (position > count) {
    // Every key is smaller: the last page, nothing selected.
    const int64_t last = std::max<int64_t>(LastPageOf(count), 1);
    SetPageBox(last);
    ShowPage(static_cast<int32_t>(last));
    ShowMessage(QStringLiteral("No record has this key or a greater one."));
    return;
  }
  if (ShowPosition(position)) ListView1->setFocus();
}

// Deletes the records of the selected rows, then shows the page named in
// the page box. One row is deleted at once; several only once the user
// said yes to "Delete N records?", in one batch of the engine: all of them
// or none. Each record is deleted where it stands now (off the window's
// thread), also after another program's changes; one that another program
// changed or deleted deletes nothing, and the page shows the table as it
// is. When another program keeps the table busy, the user may try again.
// When the deletion emptied the page shown (its last records gone), that
// page no longer exists: the new last page is shown instead (page 1 of an
// empty table). Rows read under another order or record count than the
// table has now name no record: the page is read again first, and nothing
// is deleted until the user selects the records again.
void TFrmMain::Deleterecord1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const std::vector<int> rows = ListView1->SelectedRows();
  if (rows.empty()) return;
  // Rows that no longer stand for their records are read again before
  // any question is asked about them.
  const std::optional<std::vector<TShownRecord>> records = Table_.ShownRecords(rows);
  if (!records) {
    RowCommandDone(TOpenTable::TRowResult::Stale, QString());
    return;
  }
  if (records->size() > 1 && !AskYesNo(QStringLiteral("Delete %1 records?").arg(records->size()))) return;
  const bool one = records->size() == 1;
  for (;;) {
    TOpenTable::TRowResult result = TOpenTable::TRowResult::Failed;
    RunOnTable(QStringLiteral("Delete record"),
               (one ? QStringLiteral("Deleting a record of %1") : QStringLiteral("Deleting records of %1"))
                   .arg(TableFileName_),
               [&](TProgress& progress) {
                 result = Table_.DeleteRecords(*records, &ReportChangeProgress, &progress);
               });
    if (result == TOpenTable::TRowResult::Busy) {
      if (AskYesNo(QStringLiteral("%1 Nothing was deleted.\n%2\n\nTry again?")
                       .arg(kTableBusy, QString::fromUtf8(Table_.Reason()))))
        continue;
      FollowOtherPrograms();
      return;
    }
    if (!RowCommandDone(
            result,
            {one ? QStringLiteral("Delete record failed!") : QStringLiteral("Delete records failed!"),
             QString(), (one ? kRecordGone : kRecordsGone) + QStringLiteral(" Nothing was deleted.")}))
      return;
    break;
  }
  if (!Table_.PageFacts(Table_.CurPage()).Valid) {
    ShowCurrentPageAgain();
    return;
  }
  RefreshPage();
}

void TFrmMain::DeleteKeyPressed() {
  if (!Table_.IsOpen() || ListView1->SelectedRows().empty()) return;
  if (Table_.IsReadOnly()) {
    ShowStatus(kCannotDelete);
    return;
  }
  Deleterecord1Click();
}

void TFrmMain::ShowCellMenu(int row, int column, QPoint at) {
  if (!Table_.IsOpen() || row < 0 || row >= ListView1->rowCount() || column < 0 ||
      column >= ListView1->columnCount())
    return;
  MenuRow_ = row;
  MenuColumn_ = column;
  Filterbythisvalue1->setEnabled(Filter1->isEnabled());
  // Not exec(): the menu closes on its own when the window loses it, and
  // the command chosen runs from the event loop.
  PopupMenu1->popup(at);
}

void TFrmMain::Importrecords1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  QString path;
  if (!ExecuteImportDialog(this, path)) return;
  ImportCsvFile(path);
}

// On success the list shows the page named in the page box, and the caption
// the new record count; a failed or cancelled import changed nothing.
void TFrmMain::ImportCsvFile(const QString& path) {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const bool imported = ImportRecords(this, Table_, path);
  // Another program's changes, taken before the records were added, are
  // shown (and the filter opened again), also after an import that failed.
  FollowOtherPrograms();
  if (imported) RefreshPage();
}

void TFrmMain::Exportrecords1Click() {
  if (!Table_.IsOpen()) return;
  QString path;
  if (!ExecuteCsvSaveDialog(this, path)) return;
  ExportRecords(this, Table_, path);
}

// The records are read again through the engine, exactly, in the newest
// state of the table: rows that no longer stand for their records, or a
// record that another program changed or deleted, copy nothing.
void TFrmMain::Copyrecords1Click() {
  if (!Table_.IsOpen()) return;
  const std::vector<int> rows = ListView1->SelectedRows();
  if (rows.empty()) return;
  const std::optional<std::vector<TShownRecord>> shown = Table_.ShownRecords(rows);
  if (!shown) {
    RowCommandDone(TOpenTable::TRowResult::Stale, QString());
    return;
  }
  std::vector<TValueBuffers> records;
  TOpenTable::TRowResult result = TOpenTable::TRowResult::Failed;
  RunOnTable(QStringLiteral("Copy records"), QStringLiteral("Reading the records of %1").arg(TableFileName_),
             [&](TProgress& progress) {
               result = Table_.ReadRecords(*shown, records, &ReportChangeProgress, &progress);
             });
  if (!RowCommandDone(result, {QStringLiteral("Copy records failed!"), QString(),
                               kRecordsGone + QStringLiteral(" Nothing was copied.")}))
    return;
  std::vector<void* const*> values;
  values.reserve(records.size());
  for (const TValueBuffers& record : records) values.push_back(record.Data());
  QGuiApplication::clipboard()->setMimeData(RecordsMimeData(Table_.FieldDefs(), values).release());
  // The newest state, read for the copy, is shown.
  FollowOtherPrograms();
}

// After a paste, the page with the first record pasted is shown, with the
// pasted records on it selected; a failed or cancelled paste changed
// nothing.
void TFrmMain::Pasterecords1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const std::string text = ClipboardText(QGuiApplication::clipboard()->mimeData());
  if (text.empty()) return;
  const std::optional<int64_t> pasted = PasteRecords(this, Table_, text);
  // Another program's changes, taken before the records were added, are
  // shown (and the filter opened again), also after a paste that failed.
  FollowOtherPrograms();
  if (!pasted) return;
  // Records pasted come last in the order of adding, after every record of
  // the table, filtered or not.
  const int64_t before = Table_.TableRecordCount() - *pasted;
  const std::optional<int32_t> first = *pasted > 0 ? Table_.PositionOfAdded(before) : std::nullopt;
  if (!first || !ShowPosition(*first)) {
    RefreshPage();
    return;
  }
  const std::vector<int> rows = Table_.ShownRowsAddedSince(before);
  if (!rows.empty()) ListView1->SelectRows(rows);
  EnableRowCommands();
}
