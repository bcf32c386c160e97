/*
 * Supplies the building blocks of the definition dialogs: a validator that holds a name to its
 * byte limit, functions that make placed controls, and helpers that change a list. The controls
 * belong to the parent passed in, which deletes them. The list helpers block the list's signals
 * while they work, so a caller must update buttons and other controls itself afterwards. Rows
 * count from 0, and -1 stands for no row.
 */
#include "DefDialogParts.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringView>
#include <algorithm>
#include <memory>

namespace {

int Utf8Size(QStringView text) { return static_cast<int>(text.toUtf8().size()); }

}  // namespace

// Works in UTF-8 bytes, not in characters, and may change both the text and the cursor. With 250
// ASCII characters in the box and 10 more pasted, the size is 260, so the last 5 pasted characters
// go and 255 bytes stay.
QValidator::State TNameValidator::validate(QString& text, int& pos) const {
  if (text.contains(QChar(0))) return Invalid;
  int size = Utf8Size(text);
  if (size <= kMaxNameBytes) return Acceptable;
  // What was just typed or pasted ends at the cursor, and the text before the
  // edit fitted: cutting whole characters back from the cursor removes only
  // the part of the new text that does not fit.
  const int end = std::clamp(pos, 0, static_cast<int>(text.size()));
  int cut = end;
  while (size > kMaxNameBytes && cut > 0) {
    int start = cut - 1;
    // A surrogate pair goes as one character; half of it left behind would not be valid text.
    if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) --start;
    size -= Utf8Size(QStringView(text).mid(start, cut - start));
    cut = start;
  }
  // Still too long with everything before the cursor counted out: the edit is refused and the text
  // is left untouched.
  if (size > kMaxNameBytes) return Invalid;
  // Only the piece between cut and cursor goes. Text behind the cursor stays, and the cursor moves
  // to where the piece was.
  text.remove(cut, end - cut);
  pos = cut;
  return Acceptable;
}

void SetUpDialog(QDialog* dialog, const char* name, const QString& caption, int width, int height) {
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
  dialog->setWindowTitle(caption);
  dialog->setFixedSize(width, height);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y, QWidget* buddy) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  label->adjustSize();
  label->setBuddy(buddy);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, bool enabled,
                        int width, int height) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, width, height);
  button->setEnabled(enabled);
  return button;
}

QLabel* MakeMemo(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  auto* memo = new QLabel(text, parent);
  memo->setObjectName(QStringLiteral("Memo1"));
  memo->setGeometry(x, y, width, height);
  memo->setWordWrap(true);
  memo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  memo->setTextFormat(Qt::PlainText);
  return memo;
}

QListWidget* MakeList(QWidget* parent, const char* name, int x, int y, int width, int height) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setGeometry(x, y, width, height);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setDragDropMode(QAbstractItemView::NoDragDrop);
  // Keep the selected item visible while the list has no focus.
  QPalette palette = list->palette();
  // Inactive colours are set to the active ones, so the highlight looks the same when the focus is
  // in another window.
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  list->setPalette(palette);
  return list;
}

QString TrimName(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first].unicode() <= 0x20) ++first;
  while (last > first && text[last - 1].unicode() <= 0x20) --last;
  return text.mid(first, last - first);
}

int FindName(const QListWidget* list, const QString& name) {
  for (int row = 0; row < list->count(); ++row)
    if (QString::compare(list->item(row)->text(), name, Qt::CaseInsensitive) == 0) return row;
  return -1;
}

// Asks the selection, not the current row: an item can stay current after Ctrl+click has
// deselected it.
int SelectedRow(const QListWidget* list) {
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

void SelectRow(QListWidget* list, int row) {
  const QSignalBlocker blocker(list);
  // A row outside the list counts as none. The current row and the selection are separate states,
  // so both are cleared.
  if (row < 0 || row >= list->count()) {
    list->setCurrentRow(-1);
    list->clearSelection();
    return;
  }
  list->setCurrentRow(row);
}

// Row `to` is counted after the item has been taken out. With A, B, C, moving 0 to 2 leaves B, C
// and inserts at 2, which gives B, C, A. Rows outside the list, or equal ones, change nothing, not
// even the selection.
void MoveRow(QListWidget* list, int from, int to) {
  if (from < 0 || from >= list->count() || to < 0 || to >= list->count() || from == to) return;
  const QSignalBlocker blocker(list);
  std::unique_ptr<QListWidgetItem> item(list->takeItem(from));
  list->insertItem(to, item.get());
  item.release();  // the list owns it again
  list->setCurrentRow(-1);
  list->clearSelection();
}

void ClearList(QListWidget* list) {
  const QSignalBlocker blocker(list);
  list->clear();
}

QByteArray NameBytes(const QString& name) {
  QByteArray bytes = name.toUtf8();
  if (bytes.size() <= kMaxNameBytes) return bytes;
  // bytes[size] is the first byte to be cut off. While it is a continuation byte, the cut would
  // split a character, so it moves back to that character's lead byte. A two-byte character at 254
  // and 255 is dropped whole, leaving 254 bytes.
  qsizetype size = kMaxNameBytes;
  while (size > 0 && (static_cast<unsigned char>(bytes[size]) & 0xC0) == 0x80) --size;
  bytes.truncate(size);
  return bytes;
}

// With a single row, both moves are off and only the delete button is on.
void SetRowButtons(const QListWidget* list, int row, QPushButton* up, QPushButton* down, QPushButton* remove) {
  up->setEnabled(row > 0);
  down->setEnabled(row >= 0 && row < list->count() - 1);
  remove->setEnabled(row >= 0);
}
