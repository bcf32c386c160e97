// Pieces shared by the field and the index definition dialogs: the dialog
// frame, labelled controls, the name box's byte limit, and list helpers that
// keep the rule "a list's selection handler runs only on the user's changes".
#pragma once

#include <QByteArray>
#include <QListWidget>
#include <QString>
#include <QValidator>

#include "Guard.h"

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

// A name in a definition slot holds at most this many UTF-8 bytes (the slot
// keeps one more for its NUL).
constexpr int kMaxNameBytes = 255;

// Holds a name box to kMaxNameBytes bytes of UTF-8 and refuses the NUL
// character (a slot's terminator). Like a length limit: whatever is typed or
// pasted beyond the limit is cut off, the text before it stays.
class TNameValidator : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& text, int& pos) const override;
};

// The dialog frame: caption, fixed client size, a title bar with only a close
// box. Qt centres a dialog with a parent on it.
void SetUpDialog(QDialog* dialog, const char* name, const QString& caption, int width, int height);

// A label at x,y as wide as its text; its access key moves the focus to buddy.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y, QWidget* buddy);

// A button at x,y, width x height, enabled or not.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, bool enabled,
                        int width = 75, int height = 25);

// Read-only prompt text without a border, in the dialog's colour, wrapped to
// the given box.
QLabel* MakeMemo(QWidget* parent, const QString& text, int x, int y, int width, int height);

// A single-selection list at x,y, width x height.
QListWidget* MakeList(QWidget* parent, const char* name, int x, int y, int width, int height);

// The text without blanks and control characters (code points up to U+0020)
// at either end.
QString TrimName(const QString& text);

// Row of the item whose text equals name without regard to case, or -1.
int FindName(const QListWidget* list, const QString& name);

// Row of the selected item, or -1 when nothing is selected.
int SelectedRow(const QListWidget* list);

// Selects the row (-1: nothing) without running the list's selection handler.
void SelectRow(QListWidget* list, int row);

// Moves the item at row `from` to row `to`, with everything it carries,
// without running the selection handler; afterwards nothing is selected.
void MoveRow(QListWidget* list, int from, int to);

// Empties the list without running its selection handler.
void ClearList(QListWidget* list);

// Enables "Move up", "Move down" and "Delete" as the selected row of the
// list allows; row -1 (nothing selected) disables all three.
void SetRowButtons(const QListWidget* list, int row, QPushButton* up, QPushButton* down, QPushButton* remove);

// Connects the list's selection changes to handler, run guarded. The
// program's own changes go through SelectRow, MoveRow and ClearList, which
// block the list's signals, so the handler runs only when the user changes
// the selection (click, keys, Ctrl+click). It runs once the selection is
// made: when a click makes an item current, the current row changes before
// the item is selected, so currentRowChanged would come too early.
template <typename Owner>
void ConnectSelectionHandler(QListWidget* list, Owner* owner, void (Owner::*handler)()) {
  ConnectHandler(list, &QListWidget::itemSelectionChanged, owner, handler);
}

// A name as the bytes of its slot: UTF-8, at most kMaxNameBytes bytes, cut
// only between characters.
QByteArray NameBytes(const QString& name);
