/*
 * Builds a dialog around a list of named definitions and keeps the list, its buttons and the name
 * box in step. Adding, deleting and moving alter the list with its signals blocked and then call
 * Edit1Change, which looks up the name in the box, selects its row and has ListBox1Click show it.
 * What a definition holds beyond its name is left to the derived dialog, reached through the
 * virtual methods.
 */
#include "DefinitionDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "DialogKit.h"
#include "Guard.h"
#include "NameBox.h"

TDefinitionDialog::TDefinitionDialog(QWidget* owner, const TLayout& layout) : QDialog(owner) {
  SetUpDialog(this, layout.Name, layout.Caption, layout.Width, layout.Height);

  Memo1 = MakeMemo(this, layout.Prompt, 24, 16, layout.Width - 49, layout.PromptHeight);

  ListBox1 = MakeList(this, "ListBox1", 24, layout.ListY, layout.ListWidth, layout.ListHeight);
  Label1 = MakeLabel(this, "Label1", layout.ListCaption, 24, layout.ListY - 24, ListBox1);
  Button4 =
      MakeButton(this, "Button4", QStringLiteral("Move &up"), layout.ButtonsX, layout.RowButtonsY, false);
  Button5 = MakeButton(this, "Button5", QStringLiteral("Move &down"), layout.ButtonsX,
                       layout.RowButtonsY + 40, false);
  Button6 =
      MakeButton(this, "Button6", QStringLiteral("&Delete"), layout.ButtonsX, layout.RowButtonsY + 80, false);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Place(Edit1, 24, 256, layout.NameWidth, 21);
  Edit1->setValidator(new TNameValidator(Edit1));
  Label2 = MakeLabel(this, "Label2", layout.NameCaption, 24, 232, Edit1);
  Button1 = MakeButton(this, "Button1", QStringLiteral("&Add"), layout.ButtonsX, 256, false);

  Button2 = MakeButton(this, "Button2", QStringLiteral("OK"), layout.OkX, layout.OkY, layout.OkEnabled);
  Button2->setDefault(true);
  Button3 = MakeButton(this, "Button3", QStringLiteral("Cancel"), layout.CancelX, layout.OkY, true);

  const QString& noun = layout.Noun;
  Describe(Button1, QStringLiteral("Add %1").arg(noun), layout.AddDescription);
  Describe(Button4, QStringLiteral("Move %1 up").arg(noun),
           QStringLiteral("Move the selected %1 up").arg(noun));
  Describe(Button5, QStringLiteral("Move %1 down").arg(noun),
           QStringLiteral("Move the selected %1 down").arg(noun));
  Describe(Button6, QStringLiteral("Delete %1").arg(noun),
           QStringLiteral("Delete the selected %1").arg(noun));

  // From here on nothing in this constructor may change Edit1's text: Edit1Change can call CanAdd,
  // which is pure virtual until the derived dialog is being built.
  ConnectHandler(Edit1, &QLineEdit::textChanged, this, &TDefinitionDialog::Edit1Change);
  ConnectSelectionHandler(ListBox1, this, &TDefinitionDialog::ListBox1Click);
  ConnectHandler(Button1, &QPushButton::clicked, this, &TDefinitionDialog::Button1Click);
  ConnectHandler(Button4, &QPushButton::clicked, this, &TDefinitionDialog::Button4Click);
  ConnectHandler(Button5, &QPushButton::clicked, this, &TDefinitionDialog::Button5Click);
  ConnectHandler(Button6, &QPushButton::clicked, this, &TDefinitionDialog::Button6Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button3, &QPushButton::clicked, this, &QDialog::reject);

  Edit1->setFocus();
}

void TDefinitionDialog::Edit1Change() {
  const QString name = TrimText(Edit1->text());
  // A name not in the list gives -1, which clears the selection. SelectRow runs no handler, hence
  // the direct call after it.
  SelectRow(ListBox1, FindName(ListBox1, name));
  ListBox1Click();
  if (SelectedRow(ListBox1) < 0) Button1->setEnabled(CanAdd());
  NameChanged();
}

void TDefinitionDialog::ListBox1Click() {
  const int row = SelectedRow(ListBox1);
  SetRowButtons(ListBox1, row, Button4, Button5, Button6);
  if (row < 0) return;
  Button1->setEnabled(false);
  // Puts the list's spelling in the box: "NAME" typed for an item "Name" becomes "Name". That
  // change can run Edit1Change again, but it finds the same text, so setText emits nothing more
  // and the nesting ends.
  Edit1->setText(ListBox1->item(row)->text());
  ShowItem(row);
}

void TDefinitionDialog::Button1Click() {
  if (!CanAdd() || SelectedRow(ListBox1) >= 0) return;
  std::unique_ptr<QListWidgetItem> item = NewItem(TrimText(Edit1->text()));
  {
    const QSignalBlocker blocker(ListBox1);
    ListBox1->addItem(item.get());
    item.release();  // the list owns it, and with it what it carries
  }
  // Selects the new row by its name; this comes before ListChanged, whose override may read the
  // selection.
  Edit1Change();
  ListChanged();
}

void TDefinitionDialog::Button6Click() {
  const int row = SelectedRow(ListBox1);
  if (row < 0 || !MayDelete(row)) return;
  {
    const QSignalBlocker blocker(ListBox1);
    delete ListBox1->takeItem(row);  // and with it what it carries
  }
  // The box still holds the deleted name, so a definition of that name can be added again at once.
  Edit1Change();
  ListChanged();
}

void TDefinitionDialog::Button4Click() {
  // MoveRow leaves nothing selected; the name still in the box finds the item in its new row.
  if (MoveSelectedRow(ListBox1, -1)) Edit1Change();
}

void TDefinitionDialog::Button5Click() {
  if (MoveSelectedRow(ListBox1, +1)) Edit1Change();
}
