// The record list of the main window ("ListView1"): one column per field of
// the open table, one row per record of the page shown, whole rows selected
// (one, or several the usual ways: Shift or Ctrl with a click or the arrow
// keys, Ctrl+A for the whole page), no editing. It shows which order the list is in (a sort
// indicator on every key field of the index that orders it, and tooltips
// that name the order), fits its columns to the names and values shown,
// gives a cell a tooltip with its whole text when the text is cut off and
// with the exact value when the text shown stands for another one, and
// turns the keys that mean "another page", "this record", "delete" and
// "the menu of this cell" into signals; reading the records and acting on
// them is the window's.
#pragma once

#include <QPoint>
#include <QString>
#include <QTableWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "VekTypes.h"

class QContextMenuEvent;
class QKeyEvent;
class TRecordHeader;

class TRecordList : public QTableWidget {
  Q_OBJECT

 public:
  explicit TRecordList(QWidget* parent);

  TRecordHeader* Header() const { return Header_; }

  // The open table's definitions, which the engine keeps until the table
  // closes: one column per field, captioned with its name. Null for both:
  // no table, no columns and no rows.
  void ShowTable(const TFieldDefBlock* fields, const TIndexDefBlock* indexes);

  // Replaces the rows with the records that `read` hands to its sink, one
  // record's buffers at a time, with room for `capacity` rows (the rows not
  // given go). Afterwards nothing is selected, the first row is at the top
  // and the columns have widened to the new values. Returns what read
  // returns.
  using TRowSink = std::function<void(void* const* buffers)>;
  bool ShowRows(int capacity, const std::function<bool(const TRowSink& sink)>& read);
  void ClearRows();

  // The selected row when exactly one is selected, else -1.
  int SelectedRow() const;
  // The selected rows, top to bottom.
  std::vector<int> SelectedRows() const;
  // Selects the row and scrolls it into view; false when there is no such
  // row.
  bool SelectShownRow(int row);
  // Selects these rows (0-based; those not shown are left out) and
  // scrolls the first of them into view.
  void SelectRows(const std::vector<int>& rows);

  // Shows which order the list is in when index number `index` (0: the
  // order of adding) orders it: the sort indicators on its key fields, and
  // tooltips on the header and on each column saying what a click on it
  // does. Returns the text naming the order.
  QString ShowOrder(int32_t index);
  // The text naming the order of index number `index`.
  QString OrderText(int32_t index) const;
  // The first index whose first key field is the column (0-based); 0 for
  // none.
  int32_t IndexStartingWith(int column) const;

  // Column widths that fit the field names and the values on screen, each
  // at most a third of the window.
  void FitColumns();
  void FitColumn(int column);
  // Widens (never narrows) each column whose name or values on screen do
  // not fit, up to the same limit: for pages with wider values than the
  // first one, and for a table that had no records when it opened.
  void WidenColumns();

  // Which page a key asks for.
  enum class TPageStep { First, Prior, Next, Last };

  // The tooltip of the cell as plain text (CellTipText), empty for none;
  // what a user resting the pointer on the cell sees.
  QString CellTip(int row, int column) const;

 signals:
  // Ctrl+Home, Ctrl+Page Up, Ctrl+Page Down, Ctrl+End.
  void PageKeyPressed(TRecordList::TPageStep step);
  // Enter on the one selected row, or a double click on a row.
  void RowActivated();
  // The Delete key.
  void DeletePressed();
  // The cell's menu is asked for at `at` (global): a right-click on the
  // cell, or the menu key or Shift+F10 on the current cell.
  void CellMenuRequested(int row, int column, QPoint at);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // A tooltip event over a cell shows the cell's tooltip, or none.
  bool viewportEvent(QEvent* event) override;

 private:
  // The width the column's name and the values on screen need.
  int NeededWidth(int column) const;
  // The widest a fitted column gets: a third of the window.
  int WidestColumn() const;
  // Whether the cell's text does not fit the part of the cell in view.
  bool CutOff(const QModelIndex& index) const;

  TRecordHeader* Header_ = nullptr;
  const TFieldDefBlock* Fields_ = nullptr;
  const TIndexDefBlock* Indexes_ = nullptr;
};
