/*
 * Builds dialogs and their controls from layout lengths, scaled by the font, and changes lists
 * without their signals. The Make functions create a control and give it its object name; most
 * hand it to Place, which scales by the parent's font. SetUpDialog fixes the dialog's size and
 * leaves a TScreenFit on it, which calls FitDialogInto at the first show. By then the controls
 * must be in place, because fitting sorts the dialog's direct children into a bottom row of
 * buttons and a scrolling rest.
 */
#include "DialogKit.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <memory>

#include "FitComboBox.h"

namespace {

// The font the layouts were made for: the width of the alphabet below and
// the line height of 9-point DejaVu Sans at 96 dots per inch.
const QString kAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
constexpr double kLayoutAlphabetWidth = 385;
constexpr double kLayoutLineHeight = 14;

// Space kept free for the title bar and frame when a dialog is fitted to
// the screen.
constexpr int kFrameAllowance = 40;

// How a caption that does not fit its button is made smaller, and how far.
constexpr double kCaptionStep = 0.5;
// In points; FitCaption stops here even if the caption still overflows.
constexpr double kSmallestCaption = 6;

// Whether the caption, set in `font`, is larger than the room the style
// gives it on the button.
bool CaptionOverflows(const QPushButton* button, const QFont& font) {
  // The room comes from the style, for the button's present size and state, so the button must
  // have its geometry first. The mnemonic flag keeps the "&" mark from counting as width.
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  const QSize need = QFontMetrics(font).size(Qt::TextShowMnemonic, button->text());
  return need.width() > room.width() || need.height() > room.height();
}

// Fits the dialog to the screen's free area the first time it is shown.
class TScreenFit : public QObject {
 public:
  // The dialog is the parent, so it deletes the filter with itself.
  explicit TScreenFit(QDialog* dialog) : QObject(dialog), Dialog_(dialog) {
    dialog->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Dialog_ && event->type() == QEvent::Show) {
      // Removed at the first show, so that a later show does not fit the dialog again.
      Dialog_->removeEventFilter(this);
      const QScreen* screen = Dialog_->screen();
      // A dialog with a parent is centred on it, so the parent's screen decides.
      if (Dialog_->parentWidget() && Dialog_->parentWidget()->screen())
        screen = Dialog_->parentWidget()->screen();
      if (screen) {
        const QSize free = screen->availableGeometry().size();
        FitDialogInto(Dialog_, QSize(free.width(), free.height() - kFrameAllowance));
      }
    }
    // The event is only watched; the dialog still handles it.
    return false;
  }

 private:
  QDialog* Dialog_;
};

}  // namespace

double LayoutScale(const QWidget* widget) {
  const QFontMetricsF metrics(widget->font());
  // The larger ratio wins: an alphabet 462 wide gives 1.2 and a line height of 21 gives 1.5, so
  // the scale is 1.5. A smaller font still gives 1.
  return std::max({1.0, metrics.horizontalAdvance(kAlphabet) / kLayoutAlphabetWidth,
                   metrics.height() / kLayoutLineHeight});
}

int Scaled(const QWidget* widget, int length) {
  const double scale = LayoutScale(widget);
  // Rounds halves away from zero: 25 at scale 1.5 is 37.5 and becomes 38.
  return scale == 1.0 ? length : static_cast<int>(std::lround(length * scale));
}

void Place(QWidget* widget, int x, int y, int width, int height) {
  // Measuring with the parent's font keeps siblings on one scale even when a control has a font of
  // its own.
  const QWidget* parent = widget->parentWidget() ? widget->parentWidget() : widget;
  widget->setGeometry(Scaled(parent, x), Scaled(parent, y), Scaled(parent, width), Scaled(parent, height));
}

void SetUpDialog(QDialog* dialog, const char* name, const QString& caption, int width, int height) {
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
  dialog->setWindowTitle(caption);
  dialog->setFixedSize(Scaled(dialog, width), Scaled(dialog, height));
  new TScreenFit(dialog);
}

void FitDialogInto(QDialog* dialog, const QSize& area) {
  const QSize size = dialog->size();
  // An area without width or height also leaves the dialog as it is.
  if ((size.width() <= area.width() && size.height() <= area.height()) || area.isEmpty()) return;
  // The bottom row of buttons: the buttons whose top is the lowest.
  QList<QPushButton*> buttons;
  // Starts below 0 so that a button at the very top counts. With tops 40, 200 and 200, the first
  // is dropped when 200 is met and the last two form the row.
  int rowTop = -1;
  for (QPushButton* button : dialog->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    if (button->y() > rowTop) {
      rowTop = button->y();
      buttons.clear();
    }
    if (button->y() == rowTop) buttons.append(button);
  }
  // Without buttons the strip is 0 high and the whole content scrolls.
  if (buttons.isEmpty()) rowTop = size.height();
  const int strip = size.height() - rowTop;  // the buttons and the margin below them

  // Everything else moves, in its tab order, into a pane that scrolls.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("ScrolledContent"));
  content->setFixedSize(size.width(), rowTop);
  QList<QWidget*> moving;
  // The widgets are collected before any is moved, because a new parent changes both the focus
  // chain and the list of children being walked.
  for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain())
    if (w->parentWidget() == dialog && !buttons.contains(w) && !moving.contains(w)) moving.append(w);
  // Takes up direct child widgets that the walk along the focus chain did not yield.
  for (QObject* child : dialog->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isWindow() && !buttons.contains(w) && !moving.contains(w)) moving.append(w);
  }
  for (QWidget* w : moving) {
    // setParent hides a widget and resets its position, so both are put back. isHidden tells an
    // explicitly hidden widget from one that merely waits for its dialog to be shown.
    const bool hidden = w->isHidden();
    const QPoint at = w->pos();
    w->setParent(content);
    w->move(at);
    w->setVisible(!hidden);
  }

  const int width = std::min(size.width(), area.width());
  const int height = std::min(size.height(), area.height());
  auto* pane = new QScrollArea(dialog);
  pane->setObjectName(QStringLiteral("ScrollArea1"));
  pane->setAccessibleName(dialog->windowTitle());
  pane->setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of the content.
  pane->setWidget(content);
  // A dialog 600 high with its row at 550 has a strip of 50; fitted into 500, the pane is 450 high
  // and the buttons move to 450.
  pane->setGeometry(0, 0, width, std::max(height - strip, 0));
  // A child added to a visible parent stays hidden until it is shown.
  pane->show();
  // The row of buttons keeps its spacing, centred where it was centred.
  int left = size.width();
  int right = 0;
  for (QPushButton* button : buttons) {
    left = std::min(left, button->x());
    right = std::max(right, button->x() + button->width());
  }
  // A row from 100 to 300 in a width cut to 300 gets (300 - 200) / 2 - 100 = -50 and starts at 50.
  // The shift is used only when the width shrank.
  const int shift = (width - (right - left)) / 2 - left;
  for (QPushButton* button : buttons) {
    button->move(button->x() + (size.width() > width ? shift : 0), button->y() - rowTop + height - strip);
    // The pane was created after the buttons and would otherwise lie above them.
    button->raise();
  }
  dialog->setFixedSize(width, height);
}

QString WithoutAccessKey(const QString& caption) {
  QString text;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // Skips the mark and keeps the character after it; a lone "&" at the very end stays.
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;  // "&&" reads "&"
    text.append(caption[i]);
  }
  return text;
}

void Describe(QWidget* widget, const QString& name, const QString& description) {
  widget->setAccessibleName(name);
  widget->setAccessibleDescription(description);
  widget->setToolTip(description);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y, QWidget* buddy) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(Scaled(parent, x), Scaled(parent, y));
  label->adjustSize();
  label->setBuddy(buddy);
  // A name given earlier, as by Describe, is kept.
  if (buddy && buddy->accessibleName().isEmpty()) buddy->setAccessibleName(WithoutAccessKey(caption));
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, bool enabled,
                        int width, int height) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  Place(button, x, y, width, height);
  button->setEnabled(enabled);
  // Comes after Place, since the room for the caption depends on the button's size.
  FitCaption(button);
  return button;
}

void FitCaption(QPushButton* button) {
  QFont font = button->font();
  if (font.pointSizeF() <= 0) return;  // a font given in pixels keeps its size
  bool smaller = false;
  // The next size is tested before it is set: from 9 points it goes 8.5, 8 and so on, and stops at
  // 6 because 5.5 would be too small.
  while (CaptionOverflows(button, font) && font.pointSizeF() - kCaptionStep >= kSmallestCaption) {
    font.setPointSizeF(font.pointSizeF() - kCaptionStep);
    smaller = true;
  }
  // An unchanged font is not set, so the button goes on following its parent's font.
  if (smaller) button->setFont(font);
}

TFitComboBox* MakeComboBox(QWidget* parent, const char* name, int x, int y, int width, int height) {
  auto* box = new TFitComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  Place(box, x, y, width, height);
  return box;
}

QLabel* MakeMemo(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  auto* memo = new QLabel(parent);
  memo->setObjectName(QStringLiteral("Memo1"));
  memo->setTextFormat(Qt::PlainText);
  memo->setWordWrap(true);
  memo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Place(memo, x, y, width, height);
  memo->setText(text);
  // A smiley is read out as punctuation: the name leaves it out.
  QString spoken = text;
  spoken.remove(QStringLiteral(":-)"));
  // simplified turns line breaks and the gap a smiley leaves into single spaces.
  memo->setAccessibleName(TrimText(spoken.simplified()));
  return memo;
}

void GrowPromptToFit(QDialog* dialog, QLabel* memo) {
  // A memo 40 high whose text needs 64 gives 24. Zero or less means the text fits, so a prompt
  // never shrinks.
  const int extra = memo->heightForWidth(memo->width()) - memo->height();
  if (extra <= 0) return;
  // Read before the memo grows. bottom is the last row inside it: at y 10 and 40 high that is 49,
  // so a widget starting at 50 moves.
  const int below = memo->geometry().bottom();
  for (QWidget* widget : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (widget != memo && !widget->isWindow() && widget->y() > below)
      widget->move(widget->x(), widget->y() + extra);
  memo->resize(memo->width(), memo->height() + extra);
  dialog->setFixedSize(dialog->width(), dialog->height() + extra);
}

void KeepSelectionVisible(QAbstractItemView* view) {
  QPalette palette = view->palette();
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  view->setPalette(palette);
}

QListWidget* MakeList(QWidget* parent, const char* name, int x, int y, int width, int height) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  Place(list, x, y, width, height);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setDragDropMode(QAbstractItemView::NoDragDrop);
  KeepSelectionVisible(list);
  return list;
}

void MarkUnreadable(QLineEdit* box, bool unreadable, const QString& why) {
  const QString description = unreadable ? why : QString();
  // Done before the early return below, so that a box already marked still gets a new reason.
  // Comparing first keeps repeated calls from announcing the same text again.
  if (box->accessibleDescription() != description) {
    box->setAccessibleDescription(description);
    QAccessibleEvent changed(box, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
  if (box->property("unreadable").toBool() == unreadable) return;
  box->setProperty("unreadable", unreadable);
  if (!unreadable) {
    box->setPalette(QPalette());  // back to the application's colours
    return;
  }
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, QColor(0xFF, 0xD6, 0xD6));
  palette.setColor(QPalette::Text, QColor(0x80, 0x00, 0x00));
  box->setPalette(palette);
}

// The same rule as TrimBlanksAndControls on the text's UTF-8 bytes, which keeps every
// character above U+007F in bytes above 0x7F; done on the characters so that
// the text in between is never re-encoded.
QString TrimText(const QString& text) {
  // Text of blanks alone ends with both positions equal and gives an empty string. A no-break
  // space (U+00A0) is above the limit and stays.
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first].unicode() <= 0x20) ++first;
  while (last > first && text[last - 1].unicode() <= 0x20) --last;
  return text.mid(first, last - first);
}

int SelectedRow(const QListWidget* list) {
  // Asks for the selection and not the current row, because an item can be current without being
  // selected.
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

void SelectRow(QListWidget* list, int row) {
  // Blocks only the list's own signals, until the function returns by either path; the selection
  // model still tells the view what changed.
  const QSignalBlocker blocker(list);
  if (row < 0 || row >= list->count()) {
    list->setCurrentRow(-1);
    list->clearSelection();
    return;
  }
  list->setCurrentRow(row);
}

void MoveRow(QListWidget* list, int from, int to) {
  // A row out of range, or a move onto itself, leaves the list and its selection untouched.
  if (from < 0 || from >= list->count() || to < 0 || to >= list->count() || from == to) return;
  const QSignalBlocker blocker(list);
  std::unique_ptr<QListWidgetItem> item(list->takeItem(from));
  // The row counts after the item is taken out, so `to` is its final place: moving 0 to 2 in A B C
  // D gives B C A D.
  list->insertItem(to, item.get());
  item.release();  // the list owns it again
  // Taking an item out can make a neighbour current, so both current row and selection are
  // cleared.
  list->setCurrentRow(-1);
  list->clearSelection();
}

void ClearList(QListWidget* list) {
  const QSignalBlocker blocker(list);
  // Deletes the items too, so pointers to them must not be used afterwards.
  list->clear();
}
