// The main window's order and filter commands: the index chooser, a click
// on a column header, the filter and what the header says of both.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QStringList>
#include <QTableWidget>

#include "CellText.h"
#include "Dialogs.h"
#include "Locale.h"
#include "TableDef.h"
#include "Text.h"
#include "ValueCodec.h"
#include "uFilter.h"
#include "uIndex.h"
#include "uMain.h"
#include "uMainTexts.h"
#include "uProgress.h"

// "&Index...": on OK the chosen index orders the list, which shows the page
// named in the page box again, now in the new order.
void TFrmMain::Index1Click() {
  if (!Table_.IsOpen()) return;
  const std::optional<int32_t> chosen =
      ChooseIndex(this, Table_.FieldDefs(), Table_.IndexDefs(), Table_.CurIndex());
  if (!chosen) return;
  OrderBy(*chosen);
}

void TFrmMain::OrderBy(int32_t index) {
  if (Table_.IsFiltered()) {
    if (index == Table_.CurIndex() || !ApplyFilter(Table_.Filter().Clone(Table_.FieldDefs()), index)) return;
  } else {
    Table_.SetCurIndex(index);
  }
  ShowOrder();
  RefreshPage();
}

void TFrmMain::ListView1ColumnClick(int column) {
  if (!Table_.IsOpen()) return;
  const int32_t index = ListView1->IndexStartingWith(column);
  if (index == 0) return;
  OrderBy(index);
}

void TFrmMain::ShowOrder() {
  const QString order = ListView1->ShowOrder(Table_.IsOpen() ? Table_.CurIndex() : 0);
  Index1->setStatusTip(order);
  Index1->setToolTip(order);
  // While a filter is on, the header names its conditions too.
  const bool filtered = Table_.IsOpen() && Table_.IsFiltered();
  Clearfilter1->setEnabled(filtered);
  if (!filtered) {
    Clearfilter1->setStatusTip(QString());
    return;
  }
  const QString filter = FilterText();
  Clearfilter1->setStatusTip(filter);
  QHeaderView* header = ListView1->horizontalHeader();
  header->setToolTip(header->toolTip() + QStringLiteral("\n") + filter);
  for (int column = 0; column < ListView1->columnCount(); ++column)
    if (QTableWidgetItem* caption = ListView1->horizontalHeaderItem(column))
      caption->setToolTip(caption->toolTip() + QStringLiteral("\n") + filter);
}

QString TFrmMain::FilterText() const {
  QStringList parts;
  const TConditions& filter = Table_.Filter();
  const TFieldDefBlock& fields = Table_.FieldDefs();
  for (int32_t i = 0; i < filter.Count(); ++i) {
    const TViewCondition& c = filter.Data()[i];
    const TFieldKind kind = fields.Fields[c.Field - 1].Kind;
    QString part =
        NameText(fields.Fields[c.Field - 1].Name) + QLatin1Char(' ') + QString::fromUtf8(ViewOpText(c.Op));
    if (c.Value) {
      const QString value = ValueText(kind, c.Value);
      part += kind == fkString || kind == fkChar ? QStringLiteral(" \"%1\"").arg(value)
                                                 : QLatin1Char(' ') + value;
      // A number shown rounded is named exactly too, as its cells' tooltips
      // do: the filter holds only that value.
      if (const std::optional<std::string> exact = ExactTextBeyondCell(kind, c.Value, DecimalSeparator()))
        part += QStringLiteral(" (exactly %1)").arg(QString::fromStdString(*exact));
    }
    parts.append(part);
  }
  return QStringLiteral("Filtered: only the records where %1.").arg(parts.join(QStringLiteral(" and ")));
}

void TFrmMain::Filter1Click() {
  if (!Table_.IsOpen()) return;
  std::optional<TConditions> conditions =
      ExecuteFilter(this, Table_.FieldDefs(), Table_.IsFiltered() ? &Table_.Filter() : nullptr);
  if (conditions) ShowFiltered(std::move(*conditions));
}

void TFrmMain::ShowFiltered(TConditions conditions) {
  if (!ApplyFilter(std::move(conditions), Table_.CurIndex())) return;
  ShowOrder();
  SetPageBox(1);
  ShowPage(1);
}

// The value is the record's own, read again through the engine, never the
// cell's text read back: a float shown rounded, or -0 shown as 0, finds the
// record it came from.
void TFrmMain::Filterbythisvalue1Click() {
  if (!Table_.IsOpen() || MenuColumn_ < 0 || MenuColumn_ >= Table_.FieldDefs().Count) return;
  TValueBuffers record;
  if (!RowCommandDone(Table_.ReadRow(MenuRow_, record), QStringLiteral("Read record failed!"))) return;
  TConditions conditions = Table_.IsFiltered() ? Table_.Filter().Clone(Table_.FieldDefs()) : TConditions();
  std::string reason;
  if (!conditions.AddValue(Table_.FieldDefs(), MenuColumn_ + 1, voEqual, record[MenuColumn_], &reason)) {
    ShowMessage(QStringLiteral("Filter failed!"), QString::fromUtf8(reason));
    return;
  }
  ShowFiltered(std::move(conditions));
}

void TFrmMain::Clearfilter1Click() {
  if (!Table_.IsOpen() || !Table_.IsFiltered()) return;
  Table_.ClearFilter();
  ShowOrder();
  SetPageBox(1);
  ShowPage(1);
}

bool TFrmMain::ApplyFilter(TConditions conditions, int32_t index) {
  // Shown only when the table must be read and that takes a while.
  constexpr int kShowProgressAfterMs = 300;
  bool opened = false, cancelled = false;
  RunWithProgress(
      this, QStringLiteral("Filter"), QStringLiteral("Filtering %1").arg(TableFileName_),
      TProgressKind::Change, Table_.TableRecordCount(),
      [&](TProgress& progress) {
        opened = Table_.OpenFilter(std::move(conditions), index, &ReportChangeProgress, &progress);
        cancelled = progress.Cancel.load();
      },
      kShowProgressAfterMs);
  if (!opened && !cancelled)
    ShowMessage(QStringLiteral("Filter failed!"), QString::fromUtf8(Table_.Reason()));
  return opened;
}
