// The main window's record commands: add, edit, delete, find, copy, paste,
// import and export.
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

bool TFrmMain::RowCommandDone(TOpenTable::TRowResult result, const QString& failed) {
  switch (result) {
    case TOpenTable::TRowResult::Done: return true;
    case TOpenTable::TRowResult::Stale:
      ShowCurrentPageAgain();
      ShowMessage(kRowsOutOfDate);
      return false;
    case TOpenTable::TRowResult::Failed:
      ShowMessage(failed, QString::fromUtf8(Table_.Reason()));
      return false;
  }
  return false;
}

bool TFrmMain::RowCommandDone(bool done, const QString& failed) {
  return RowCommandDone(done ? TOpenTable::TRowResult::Done : TOpenTable::TRowResult::Failed, failed);
}

// "&Add record...": the dialog edits the entry buffers; on OK the record goes
// to the engine and the page named in the page box is shown again, while
// the status bar says where the record went ("&Go to the last added
// record" shows it). A record the engine refuses is reported, and the
// typed values stay for another try.
void TFrmMain::Addrecord1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  if (!ExecuteAddRecord(this, Table_.FieldDefs(), Table_.FieldValues().Data())) return;
  const int64_t listed = Table_.RecordCount();
  if (!RowCommandDone(Table_.AddRecord(), QStringLiteral("Add record failed!"))) return;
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
// (the entry buffers of "&Add record..." stay as they are), read exactly;
// OK writes it and shows the page where the record now is, with its row
// selected. On a read-only table (a double click or Enter on a row) the
// status bar says why nothing opens, before anything could be typed.
void TFrmMain::Editrecord1Click() {
  if (!Table_.IsOpen()) return;
  const int row = SelectedRow();
  if (row < 0) return;
  if (Table_.IsReadOnly()) {
    statusBar()->showMessage(kCannotEdit);
    return;
  }
  TValueBuffers values;
  if (!RowCommandDone(Table_.ReadRow(row, values), QStringLiteral("Read record failed!"))) return;
  if (!ExecuteEditRecord(this, Table_.FieldDefs(), values.Data())) return;
  std::optional<int32_t> position;
  if (!RowCommandDone(Table_.PutRow(row, values.Data(), position), QStringLiteral("Edit record failed!")))
    return;
  if (!position || !ShowPosition(*position)) ShowCurrentPageAgain();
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
// or none. When the deletion emptied the page shown (its last records
// gone), that page no longer exists: the new last page is shown instead
// (page 1 of an empty table). Rows read under another order or record count
// than the table has now name no position: the page is read again first,
// and nothing is deleted until the user selects the records again.
void TFrmMain::Deleterecord1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const std::vector<int> rows = ListView1->SelectedRows();
  if (rows.empty()) return;
  if (rows.size() == 1) {
    if (!RowCommandDone(Table_.DeleteRow(rows.front()), QStringLiteral("Delete record failed!"))) return;
  } else {
    // Rows that no longer stand for their records are read again before
    // any question is asked about them.
    for (int row : rows)
      if (!Table_.PositionOfRow(row)) {
        RowCommandDone(TOpenTable::TRowResult::Stale, QString());
        return;
      }
    if (!AskYesNo(QStringLiteral("Delete %1 records?").arg(rows.size()))) return;
    if (!RowCommandDone(Table_.DeleteRows(rows), QStringLiteral("Delete records failed!"))) return;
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
  if (ImportRecords(this, Table_, path)) RefreshPage();
}

void TFrmMain::Exportrecords1Click() {
  if (!Table_.IsOpen()) return;
  QString path;
  if (!ExecuteCsvSaveDialog(this, path)) return;
  ExportRecords(this, Table_, path);
}

// The records are read again through the engine, exactly, under the same
// guard as a delete: rows that no longer stand for their records copy
// nothing.
void TFrmMain::Copyrecords1Click() {
  if (!Table_.IsOpen()) return;
  const std::vector<int> rows = ListView1->SelectedRows();
  if (rows.empty()) return;
  std::vector<TValueBuffers> records(rows.size());
  std::vector<void* const*> values;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!RowCommandDone(Table_.ReadRow(rows[i], records[i]), QStringLiteral("Copy records failed!"))) return;
    values.push_back(records[i].Data());
  }
  QGuiApplication::clipboard()->setMimeData(RecordsMimeData(Table_.FieldDefs(), values).release());
}

// After a paste, the page with the first record pasted is shown, with the
// pasted records on it selected; a failed or cancelled paste changed
// nothing.
void TFrmMain::Pasterecords1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const std::string text = ClipboardText(QGuiApplication::clipboard()->mimeData());
  if (text.empty()) return;
  // Records pasted come last in the order of adding, after every record of
  // the table, filtered or not.
  const int64_t before = Table_.TableRecordCount();
  const std::optional<int64_t> pasted = PasteRecords(this, Table_, text);
  if (!pasted) return;
  const std::optional<int32_t> first = *pasted > 0 ? Table_.PositionOfAdded(before) : std::nullopt;
  if (!first || !ShowPosition(*first)) {
    RefreshPage();
    return;
  }
  const std::vector<int> rows = Table_.ShownRowsAddedSince(before);
  if (!rows.empty()) ListView1->SelectRows(rows);
  EnableRowCommands();
}
