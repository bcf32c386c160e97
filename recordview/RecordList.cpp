/*
 * Shows one page of a table's records as a grid and turns keys, double clicks and menu requests
 * into signals for its owner. ShowTable comes first: it keeps pointers to the definitions and
 * makes the columns that ShowRows, the order texts and the header marks then rely on. ShowRows
 * fills the page through a sink, storing beside a cell's text the exact value where the two
 * differ, which CellTip later reads. The definitions are not copied, so ShowTable has to be called
 * with nulls before they go.
 */
#include "RecordList.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <algorithm>
#include <optional>
#include <string>

#include "CellText.h"
#include "DialogKit.h"
#include "Guard.h"
#include "Locale.h"
#include "RecordHeader.h"
#include "TableDef.h"
#include "Text.h"
#include "UpdateGuard.h"

namespace {

// Where a cell keeps the exact value its text stands in for (CellText.h):
// only a cell that has one.
constexpr int kExactTextRole = Qt::UserRole + 1;

}  // namespace

TRecordList::TRecordList(QWidget* parent) : QTableWidget(parent) {
  setObjectName(QStringLiteral("ListView1"));
  setColumnCount(0);
  setRowCount(0);
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  // Cells are not edited in place, so Tab has nothing to do inside the
  // list: it moves on to the page bar, as in every other control.
  setTabKeyNavigation(false);
  setAccessibleName(QStringLiteral("Records"));
  Header_ = new TRecordHeader(this);
  Header_->setObjectName(QStringLiteral("ListView1Header"));
  setHorizontalHeader(Header_);
  verticalHeader()->hide();
  // Rows one text line high, as in a report list.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setHighlightSections(false);
  KeepSelectionVisible(this);
  connect(this, &QTableWidget::cellDoubleClicked, this, [this] { emit RowActivated(); });
  // A double click on a column's edge fits that column, within the same
  // limit as the other fitting (the view's own fitting has none).
  QObject::disconnect(Header_, SIGNAL(sectionHandleDoubleClicked(int)), this, nullptr);
  // Has to follow the disconnect, which takes off every connection from this signal to the list
  // and would take this one too.
  connect(Header_, &QHeaderView::sectionHandleDoubleClicked, this,
          [this](int column) { RunGuarded([this, column] { FitColumn(column); }); });
}

// Without fields the indexes are dropped as well, so a method that finds Indexes_ set can use
// Fields_ without a test of its own, as OrderText does. With a table, the rows are left for
// ShowRows to replace.
void TRecordList::ShowTable(const TFieldDefBlock* fields, const TIndexDefBlock* indexes) {
  Fields_ = fields;
  Indexes_ = fields ? indexes : nullptr;
  if (!Fields_) {
    ClearRows();
    UpdateGuard guard(this);
    setColumnCount(0);
    return;
  }
  UpdateGuard guard(this);
  QStringList names;
  for (int i = 0; i < Fields_->Count; ++i) names.append(NameText(Fields_->Fields[i].Name));
  setColumnCount(Fields_->Count);
  setHorizontalHeaderLabels(names);
}

// Makes room for a full page, fills it from the top and cuts the rest: with a capacity of 50 and
// 12 records handed over, row ends at 12 and 38 empty rows go.
bool TRecordList::ShowRows(int capacity, const std::function<bool(const TRowSink& sink)>& read) {
  bool readOk = true;
  {
    UpdateGuard guard(this);
    // Going through zero rows drops the old cells, so none of the previous page shows through in
    // the new one.
    setRowCount(0);
    setRowCount(capacity);
    int row = 0;
    const char separator = DecimalSeparator();
    readOk = read([&](void* const* buffers) {
      // Records beyond the capacity are passed over without stopping read, and with no table open
      // none is stored.
      if (!Fields_ || row >= capacity) return;
      for (int field = 0; field < Fields_->Count; ++field) {
        const TFieldKind kind = Fields_->Fields[field].Kind;
        auto* cell = new QTableWidgetItem(ValueText(kind, buffers[field]));
        if (const std::optional<std::string> exact = ExactTextBeyondCell(kind, buffers[field], separator))
          cell->setData(kExactTextRole,
                        QString::fromUtf8(exact->data(), static_cast<qsizetype>(exact->size())));
        // The table widget owns the cell from here on and deletes it with its row.
        setItem(row, field, cell);
      }
      ++row;
    });
    // Also done when read failed: the records handed over before the failure stay on screen, and
    // the caller learns of it from the result.
    setRowCount(row);
    clearSelection();
  }
  // Every page starts at its first row; a command that selects a row
  // scrolls it into view afterwards.
  scrollToTop();
  // Comes after the empty rows are cut, so that the widths are measured on the records of this
  // page.
  WidenColumns();
  return readOk;
}

void TRecordList::ClearRows() {
  UpdateGuard guard(this);
  setRowCount(0);
}

int TRecordList::SelectedRow() const {
  const QModelIndexList selected = selectionModel()->selectedRows();
  return selected.size() == 1 ? selected.front().row() : -1;
}

std::vector<int> TRecordList::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // The selection model does not promise its rows from top to bottom.
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool TRecordList::SelectShownRow(int row) {
  if (row < 0 || row >= rowCount()) return false;
  selectRow(row);
  scrollToItem(item(row, 0));
  return true;
}

// Gathers the rows into one selection and applies it in one step. Of 50 rows, {5, 2, 99} selects
// rows 2 and 5 and scrolls to 2. When no row is left, the selection stays as it was.
void TRecordList::SelectRows(const std::vector<int>& rows) {
  QItemSelection selection;
  int first = -1;
  for (int row : rows) {
    if (row < 0 || row >= rowCount() || columnCount() == 0) continue;
    selection.select(model()->index(row, 0), model()->index(row, columnCount() - 1));
    if (first < 0 || row < first) first = row;
  }
  if (first < 0) return;
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // NoUpdate moves the current cell, from which the arrow keys go on, without disturbing the
  // selection just made.
  selectionModel()->setCurrentIndex(model()->index(first, 0), QItemSelectionModel::NoUpdate);
  scrollToItem(item(first, 0));
}

// Key numbers count from 1 and columns from 0, so column 2 looks for key 3. When several indexes
// start with the field, the first one defined wins.
int32_t TRecordList::IndexStartingWith(int column) const {
  if (!Indexes_) return 0;
  for (int k = 0; k < Indexes_->Count; ++k)
    if (Indexes_->Indexes[k].Keys[0] == column + 1) return k + 1;
  return 0;
}

QString TRecordList::OrderText(int32_t index) const {
  if (!Indexes_ || index <= 0 || index > Indexes_->Count)
    return QStringLiteral("Ordered as the records were added");
  const TIndexDefRec& def = Indexes_->Indexes[index - 1];
  QStringList keys;
  for (int field : IndexKeyList(def, Fields_->Count)) keys.append(NameText(Fields_->Fields[field - 1].Name));
  return QStringLiteral("Ordered by index %1 (%2)").arg(NameText(def.Name), keys.join(QStringLiteral(", ")));
}

QString TRecordList::ShowOrder(int32_t index) {
  const QString order = OrderText(index);
  QList<int> sorted;
  if (Indexes_ && index > 0 && index <= Indexes_->Count) {
    const TIndexDefRec& def = Indexes_->Indexes[index - 1];
    // Keys 3 and 1 mark columns 2 and 0. With no index the list stays empty, which clears the
    // marks of the order before.
    for (int field : IndexKeyFields(def)) sorted.append(field - 1);
  }
  Header_->SetSortedSections(sorted);
  Header_->setToolTip(order);
  for (int column = 0; column < columnCount(); ++column) {
    QTableWidgetItem* caption = horizontalHeaderItem(column);
    if (!caption) continue;
    const int32_t starting = IndexStartingWith(column);
    const QString click = starting == 0
                              ? QStringLiteral("No index starts with this field: it cannot order the list.")
                              : QStringLiteral("Click to order the list by index %1.")
                                    .arg(NameText(Indexes_->Indexes[starting - 1].Name));
    // The order is repeated here because a section with a tooltip of its own shows that instead of
    // the header's.
    caption->setToolTip(order + QStringLiteral(".\n") + click);
  }
  return order;
}

// A window 900 wide gives 300; the lower bound of 1 keeps the limit positive for a tiny window.
int TRecordList::WidestColumn() const { return std::max(window()->width() / 3, 1); }

int TRecordList::NeededWidth(int column) const {
  return std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column));
}

void TRecordList::FitColumns() {
  for (int column = 0; column < columnCount(); ++column) FitColumn(column);
}

// Narrows as well as widens: a column 200 wide that needs 120 becomes 120.
void TRecordList::FitColumn(int column) {
  if (column < 0 || column >= columnCount()) return;
  setColumnWidth(column, std::min(NeededWidth(column), WidestColumn()));
}

// The limit holds for the widening only. With a limit of 300, a column dragged to 350 whose values
// need 400 stays at 350.
void TRecordList::WidenColumns() {
  for (int column = 0; column < columnCount(); ++column) {
    const int needed = std::min(NeededWidth(column), WidestColumn());
    if (needed > columnWidth(column)) setColumnWidth(column, needed);
  }
}

void TRecordList::keyPressEvent(QKeyEvent* event) {
  // With no row or several selected, the key goes on to the table's own handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier && SelectedRow() >= 0) {
    // Enter on a row acts on it, as a double click does.
    emit RowActivated();
    return;
  }
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    // Sent whatever is selected, even nothing, so the receiver has to look at the selection
    // itself.
    emit DeletePressed();
    return;
  }
  if ((event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) ||
      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    // The menu of the current cell, as the platform may not send one for
    // these keys.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), mapToGlobal(QPoint()), event->modifiers());
    contextMenuEvent(&menu);
    return;
  }
  // These keys would otherwise move the current cell within the page. Other modifiers along with
  // Ctrl leave the key to the table.
  if (event->modifiers() == Qt::ControlModifier) {
    switch (event->key()) {
      case Qt::Key_Home: emit PageKeyPressed(TPageStep::First); return;
      case Qt::Key_PageUp: emit PageKeyPressed(TPageStep::Prior); return;
      case Qt::Key_PageDown: emit PageKeyPressed(TPageStep::Next); return;
      case Qt::Key_End: emit PageKeyPressed(TPageStep::Last); return;
      default: break;
    }
  }
  QTableWidget::keyPressEvent(event);
}

// Compares the width the delegate asks for with the part of the cell in view: text needing 180 in
// a cell 200 wide counts as cut off when only 150 of it is visible.
bool TRecordList::CutOff(const QModelIndex& index) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  const int needed = itemDelegateForIndex(index)->sizeHint(option, index).width();
  return needed > option.rect.intersected(viewport()->rect()).width();
}

QString TRecordList::CellTip(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  if (!cell) return QString();
  return CellTipText(cell->text(), CutOff(indexFromItem(cell)), cell->data(kExactTextRole).toString());
}

bool TRecordList::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTableWidget::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QString tip = index.isValid() ? CellTip(index.row(), index.column()) : QString();
  if (tip.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    // Giving the cell's rectangle makes the tooltip go away once the pointer leaves the cell.
    QToolTip::showText(help->globalPos(), PlainTipText(tip), viewport(), visualRect(index));
  }
  return true;
}

void TRecordList::contextMenuEvent(QContextMenuEvent* event) {
  QModelIndex index;
  QPoint at = event->globalPos();
  if (event->reason() == QContextMenuEvent::Mouse) {
    // A mouse event comes in the viewport's coordinates.
    index = indexAt(event->pos());
  } else {
    // The keyboard has no pointer position to go by, so the menu opens at the middle of the
    // current cell.
    index = currentIndex();
    if (index.isValid()) at = viewport()->mapToGlobal(visualRect(index).center());
  }
  if (!index.isValid()) return;
  emit CellMenuRequested(index.row(), index.column(), at);
}
