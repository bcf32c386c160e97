// Small builders for the controls of the record dialogs: each control gets
// its control name as object name and the place and size it is given.
#pragma once

#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTextDocument>

namespace records {

// A read-only, borderless text in the dialog's colour that takes no focus.
inline QPlainTextEdit* MakeMemo(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QStringLiteral("Memo1"));
  memo->setGeometry(x, y, width, height);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->document()->setDocumentMargin(0);
  QPalette palette = memo->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  memo->setPalette(palette);
  memo->setPlainText(text);
  return memo;
}

// A label at x,y sized to its caption; its access key ("&") moves the focus
// to buddy.
inline QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y,
                         QWidget* buddy) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setBuddy(buddy);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// A 75 x 25 button.
inline QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, 75, 25);
  return button;
}

}  // namespace records
