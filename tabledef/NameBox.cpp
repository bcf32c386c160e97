#include "NameBox.h"

#include <QListWidget>
#include <QPushButton>
#include <QStringView>
#include <algorithm>

#include "DialogKit.h"
#include "Names.h"

namespace {

int Utf8Size(QStringView text) { return static_cast<int>(text.toUtf8().size()); }

// C0 and C1 control characters and DEL.
bool IsControl(QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); }

}  // namespace

QValidator::State TNameValidator::validate(QString& text, int& pos) const {
  if (text.contains(QChar(0))) return Invalid;
  // A line break or tab pasted into a name would show as two rows in every
  // list and as a two-line column header: every control character becomes
  // a blank (the name is trimmed when it is taken).
  for (QChar& c : text)
    if (IsControl(c)) c = QLatin1Char(' ');
  int size = Utf8Size(text);
  if (size <= kMaxNameBytes) return Acceptable;
  // What was just typed or pasted ends at the cursor, and the text before the
  // edit fitted: cutting whole characters back from the cursor removes only
  // the part of the new text that does not fit.
  const int end = std::clamp(pos, 0, static_cast<int>(text.size()));
  int cut = end;
  while (size > kMaxNameBytes && cut > 0) {
    int start = cut - 1;
    if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) --start;
    size -= Utf8Size(QStringView(text).mid(start, cut - start));
    cut = start;
  }
  if (size > kMaxNameBytes) return Invalid;
  text.remove(cut, end - cut);
  pos = cut;
  return Acceptable;
}

int FindName(const QListWidget* list, const QString& name) {
  const auto nameAt = [list](int row) { return list->item(row)->text().toStdString(); };
  return FindSameName(list->count(), nameAt, name.toStdString());
}

QByteArray NameBytes(const QString& name) {
  QByteArray bytes = name.toUtf8();
  if (bytes.size() <= kMaxNameBytes) return bytes;
  qsizetype size = kMaxNameBytes;
  while (size > 0 && (static_cast<unsigned char>(bytes[size]) & 0xC0) == 0x80) --size;
  bytes.truncate(size);
  return bytes;
}

void SetRowButtons(const QListWidget* list, int row, QPushButton* up, QPushButton* down,
                   QPushButton* remove) {
  up->setEnabled(row > 0);
  down->setEnabled(row >= 0 && row < list->count() - 1);
  remove->setEnabled(row >= 0);
}

bool MoveSelectedRow(QListWidget* list, int step) {
  const int row = SelectedRow(list);
  if (row < 0 || row + step < 0 || row + step >= list->count()) return false;
  MoveRow(list, row, row + step);
  return true;
}
