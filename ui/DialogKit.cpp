#include "DialogKit.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <memory>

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
  auto* memo = new QLabel(parent);
  memo->setObjectName(QStringLiteral("Memo1"));
  memo->setTextFormat(Qt::PlainText);
  memo->setWordWrap(true);
  memo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  memo->setGeometry(x, y, width, height);
  memo->setText(text);
  return memo;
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
  list->setGeometry(x, y, width, height);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setDragDropMode(QAbstractItemView::NoDragDrop);
  KeepSelectionVisible(list);
  return list;
}

void MarkUnreadable(QLineEdit* box, bool unreadable) {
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

// The same rule as TrimBlanks on the text's UTF-8 bytes, which keeps every
// character above U+007F in bytes above 0x7F; done on the characters so that
// the text in between is never re-encoded.
QString TrimText(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first].unicode() <= 0x20) ++first;
  while (last > first && text[last - 1].unicode() <= 0x20) --last;
  return text.mid(first, last - first);
}

int SelectedRow(const QListWidget* list) {
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

void SelectRow(QListWidget* list, int row) {
  const QSignalBlocker blocker(list);
  if (row < 0 || row >= list->count()) {
    list->setCurrentRow(-1);
    list->clearSelection();
    return;
  }
  list->setCurrentRow(row);
}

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
