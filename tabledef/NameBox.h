// What the field and index definition dialogs share beyond the dialog kit:
// the rules of a name box and of a definition list's row buttons.
#pragma once

#include <QByteArray>
#include <QString>
#include <QValidator>

class QListWidget;
class QPushButton;

// A name in a definition slot holds at most this many UTF-8 bytes (the slot
// keeps one more for its NUL).
constexpr int kMaxNameBytes = 255;

// Holds a name box to kMaxNameBytes bytes of UTF-8, refuses the NUL
// character (a slot's terminator) and turns every other control character
// (line breaks, tabs) into a blank. Like a length limit: whatever is typed or
// pasted beyond the limit is cut off, the text before it stays.
class TNameValidator : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& text, int& pos) const override;
};

// A name as the bytes of its slot: UTF-8, at most kMaxNameBytes bytes, cut
// only between characters.
QByteArray NameBytes(const QString& name);

// Row of the item whose text equals name without regard to case, by the
// one rule of names (FindSameName: an item of exactly that text first, as
// two items of an old table may be the same name), or -1.
int FindName(const QListWidget* list, const QString& name);

// Enables "Move up", "Move down" and "Delete" as the selected row of the
// list allows; row -1 (nothing selected) disables all three.
void SetRowButtons(const QListWidget* list, int row, QPushButton* up, QPushButton* down, QPushButton* remove);

// Moves the selected item one row up (step -1) or down (+1), as MoveRow
// does; false, changing nothing, when nothing is selected or the item is
// already first or last.
bool MoveSelectedRow(QListWidget* list, int step);
