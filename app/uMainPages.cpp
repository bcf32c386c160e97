// The main window's pages: the page shown, the page bar, the caption, and
// following other programs' changes.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <algorithm>
#include <string>

#include "Bytes.h"
#include "Dialogs.h"
#include "Guard.h"
#include "RecordList.h"
#include "ValueCodec.h"
#include "uMain.h"
#include "uMainTexts.h"
#include "uProgress.h"
#include "uVek.h"

QString TFrmMain::RecordsCaption() const {
  const QString caption =
      QStringLiteral("VEKDemo - %1 - %2 records").arg(TableFileName_, QString::number(Table_.RecordCount()));
  if (!Table_.IsFiltered()) return caption;
  return caption + QStringLiteral(" (filtered from %1)").arg(Table_.TableRecordCount());
}

int TFrmMain::SelectedRow() const { return ListView1->SelectedRow(); }

void TFrmMain::SetPageBox(int64_t page) { Edit1->setText(QString::number(page)); }

void TFrmMain::RefreshPage() {
  if (!Table_.IsOpen()) return;
  const std::string text(TrimBlanksAndControls(Edit1->text().toStdString()));
  int32_t page = 0;
  if (!ReadInt32(text, page)) throw NotAnIntegerError(text);
  ShowPage(page);
}

void TFrmMain::ShowPage(int32_t page) {
  if (!Table_.IsOpen()) return;
  const int64_t count = Table_.RecordCount();
  if (count == 0 && page == 1) {
    ShowEmptyTable();
    return;
  }
  const TPageFacts facts = Table_.PageFacts(page);
  if (!facts.Valid) {
    if (page != 1) ShowMessage(QStringLiteral("No such page"));
    if (windowTitle() == kCaption) setWindowTitle(RecordsCaption());
    EnableRowCommands();
    return;
  }

  Button1->setEnabled(facts.HasPrior);
  Button2->setEnabled(facts.HasPrior);
  Button3->setEnabled(facts.HasNext);
  Button4->setEnabled(facts.HasNext);

  // Rows are read until the first read that fails, so that no row ever
  // shows the values left over from another record.
  int32_t shown = 0;
  const bool readOk = ListView1->ShowRows(
      static_cast<int>(facts.Last - facts.First + 1),
      [&](const TRecordList::TRowSink& row) { return Table_.ReadPage(page, row, shown); });
  EnableRowCommands();
  if (shown > 0 && Table_.IsFiltered())
    setWindowTitle(QStringLiteral("VEKDemo - %1 - %2~%3 of %4 (filtered from %5)")
                       .arg(TableFileName_, QString::number(facts.First),
                            QString::number(facts.First + shown - 1), QString::number(count),
                            QString::number(Table_.TableRecordCount())));
  else if (shown > 0)
    setWindowTitle(QStringLiteral("VEKDemo - %1 - %2~%3 of %4")
                       .arg(TableFileName_, QString::number(facts.First),
                            QString::number(facts.First + shown - 1), QString::number(count)));
  else
    setWindowTitle(RecordsCaption());
  if (!readOk) ShowMessage(QStringLiteral("Read record failed!"), QString::fromUtf8(Table_.Reason()));
}

// Page 1 of a table without records: no rows, no page to move to.
void TFrmMain::ShowEmptyTable() {
  Table_.ShowNoRows();
  for (QPushButton* button : {Button1, Button2, Button3, Button4}) button->setEnabled(false);
  ListView1->ClearRows();
  EnableRowCommands();
  setWindowTitle(RecordsCaption());
}

void TFrmMain::FollowOtherPrograms() {
  // Nor while a menu is open: the rows it was opened on stay the rows shown.
  // Nor while work on a worker thread has the table (its progress dialog
  // shows only after a moment).
  if (!Table_.IsOpen() || QApplication::activeModalWidget() != nullptr ||
      QApplication::activePopupWidget() != nullptr || WorkRunning())
    return;
  if (Table_.FollowOthers() != 1) return;  // unchanged, or nothing to show for a failure each second
  // The selected records, by what their rows show.
  std::vector<QStringList> selected;
  for (const int row : ListView1->SelectedRows()) {
    QStringList texts;
    for (int column = 0; column < ListView1->columnCount(); ++column) {
      const QTableWidgetItem* item = ListView1->item(row, column);
      texts << (item ? item->text() : QString());
    }
    selected.push_back(std::move(texts));
  }
  // The filter's records are read again, off this thread when that takes
  // a while; when that fails or is cancelled the whole table shows.
  if (Table_.IsFiltered() && Table_.ViewOutOfDate() &&
      !ApplyFilter(Table_.Filter().Clone(Table_.FieldDefs()), Table_.CurIndex())) {
    Table_.ClearFilter();
    ShowOrder();
  }
  ShowCurrentPageAgain();
  std::vector<int> rows;
  for (int row = 0; !selected.empty() && row < ListView1->rowCount(); ++row) {
    QStringList texts;
    for (int column = 0; column < ListView1->columnCount(); ++column) {
      const QTableWidgetItem* item = ListView1->item(row, column);
      texts << (item ? item->text() : QString());
    }
    const auto found = std::find(selected.begin(), selected.end(), texts);
    if (found == selected.end()) continue;
    rows.push_back(row);
    selected.erase(found);  // two rows alike: each selected one once
  }
  if (!rows.empty()) ListView1->SelectRows(rows);
}

void TFrmMain::ShowCurrentPageAgain() {
  const int64_t page =
      std::clamp<int64_t>(Table_.CurPage(), 1, std::max<int64_t>(LastPageOf(Table_.RecordCount()), 1));
  SetPageBox(page);
  ShowPage(static_cast<int32_t>(page));
}

void TFrmMain::Button1Click() {
  SetPageBox(1);
  RefreshPage();
}

void TFrmMain::Button2Click() {
  SetPageBox(int64_t{Table_.CurPage()} - 1);
  RefreshPage();
}

void TFrmMain::Button3Click() {
  SetPageBox(int64_t{Table_.CurPage()} + 1);
  RefreshPage();
}

void TFrmMain::Button4Click() {
  SetPageBox(LastPageOf(Table_.RecordCount()));
  RefreshPage();
}

void TFrmMain::Button5Click() { RefreshPage(); }

void TFrmMain::Edit1KeyPress(char& Key) {
  if (Key == 13) RefreshPage();
}

void TFrmMain::ListView1Click() { EnableRowCommands(); }

bool TFrmMain::ShowPosition(int64_t position) {
  if (position < 1 || position > Table_.RecordCount()) return false;
  const auto [page, row] = PlaceOfPosition(position);
  SetPageBox(page);
  ShowPage(page);
  // False also when the page could not be read.
  return Table_.CurPage() == page && ListView1->SelectShownRow(row);
}

void TFrmMain::TurnPage(TRecordList::TPageStep step) {
  QPushButton* button = nullptr;
  switch (step) {
    case TRecordList::TPageStep::First: button = Button1; break;
    case TRecordList::TPageStep::Prior: button = Button2; break;
    case TRecordList::TPageStep::Next: button = Button3; break;
    case TRecordList::TPageStep::Last: button = Button4; break;
  }
  if (button && button->isEnabled()) button->click();
}
