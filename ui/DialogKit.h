// The pieces every window of the program is made of: the dialog frame,
// labelled controls at their given places, the prompt text, lists that keep
// their selection visible, and the rule "a list's selection handler runs only
// on the user's changes". Each control gets its control name as object name.
#pragma once

#include <QListWidget>
#include <QString>

#include "Guard.h"

class QAbstractItemView;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSize;
class QWidget;
class TFitComboBox;

// Layout units. The windows' places and sizes are given in pixels of a
// layout made for a small font (the default one here: 9-point DejaVu Sans).
// With a larger font every place and size grows by the ratio of the font's
// metrics (its average character width and its line height, whichever grew
// more) to that font's, as dialog units do; never below 1, so that at the
// default font nothing moves.
double LayoutScale(const QWidget* widget);
// A length of the layout in pixels of the widget's font.
int Scaled(const QWidget* widget, int length);
// Places the widget at x,y, width x height of the layout.
void Place(QWidget* widget, int x, int y, int width, int height);

// The dialog frame: object name, caption, fixed client size, a title bar
// with only a close box. Qt centres a dialog with a parent on it. A dialog
// larger than the screen's free area is fitted into it when it is first
// shown: what lies above its bottom row of buttons scrolls, the buttons
// stay in sight.
void SetUpDialog(QDialog* dialog, const char* name, const QString& caption, int width, int height);

// Fits the dialog into `area` (a size in pixels), as SetUpDialog arranges
// for the screen; nothing changes when it fits already.
void FitDialogInto(QDialog* dialog, const QSize& area);

// A label at x,y as wide as its text; its access key ("&") moves the focus to
// buddy, which is named by the label's text unless it has a name of its own.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y, QWidget* buddy);

// A caption without its access-key marks ("Move &down" reads "Move down").
QString WithoutAccessKey(const QString& caption);

// The accessible name and description of a control whose caption is a
// glyph or a word without its object.
void Describe(QWidget* widget, const QString& name, const QString& description);

// A button at x,y, width x height (75 x 25 unless given), enabled or not.
// A caption that does not fit is set in a smaller font (FitCaption).
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y,
                        bool enabled = true, int width = 75, int height = 25);

// Makes the button's font smaller, in half-point steps, until its caption
// fits the room its style gives it ("dow&n" on a button 33 wide); nothing
// changes when it fits already. The button keeps its size.
void FitCaption(QPushButton* button);

// A drop-down list at x,y, width x height (21 high unless given), that
// shows a text too wide for it elided and its items whole when it opens
// (TFitComboBox).
TFitComboBox* MakeComboBox(QWidget* parent, const char* name, int x, int y, int width, int height = 21);

// Read-only prompt text ("Memo1") without a border, in the dialog's colour,
// shown as typed (never as markup) and wrapped to the given box.
QLabel* MakeMemo(QWidget* parent, const QString& text, int x, int y, int width, int height);

// Makes a prompt whose text is not known in advance (it names fields or an
// index) as tall as its text needs: whatever lies below it moves down by as
// much, and the dialog grows with it.
void GrowPromptToFit(QDialog* dialog, QLabel* memo);

// A single-selection list at x,y, width x height, whose selection stays
// visible while it has no focus.
QListWidget* MakeList(QWidget* parent, const char* name, int x, int y, int width, int height);

// Paints the selection of an item view in its active colours also while the
// view has no focus.
void KeepSelectionVisible(QAbstractItemView* view);

// Marks a text box whose text cannot be read as what it must hold (its
// background turns red), or takes the mark away. The box's "unreadable"
// property tells which; its accessible description says why (`why`), so
// that a screen reader tells what the colour shows.
void MarkUnreadable(QLineEdit* box, bool unreadable, const QString& why = QString());

// The text without blanks and control characters (up to U+0020) at either
// end: the one trimming rule of every typed name, value and page number.
QString TrimText(const QString& text);

// Row of the selected item, or -1 when nothing is selected.
int SelectedRow(const QListWidget* list);

// Selects the row (-1: nothing) without running the list's selection handler.
void SelectRow(QListWidget* list, int row);

// Moves the item at row `from` to row `to`, with everything it carries,
// without running the selection handler; afterwards nothing is selected.
void MoveRow(QListWidget* list, int from, int to);

// Empties the list without running its selection handler.
void ClearList(QListWidget* list);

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
