/*
 * Builds the About dialog entirely in its constructor: a text and an OK button that closes it.
 */
#include "uAbout.h"

#include <QLabel>
#include <QPushButton>

#include "DialogKit.h"

TFrmAbout::TFrmAbout(QWidget* owner) : QDialog(owner) {
  SetUpDialog(this, "FrmAbout", QStringLiteral("About"), 343, 259);

  Memo1 = MakeMemo(
      this,
      QStringLiteral("VEKDemo version 1.0\n"
                     "\n"
                     "This program demonstrates the functions of the VEK database engine: creating a "
                     "table, opening it, adding, listing, sorting and deleting records."),
      24, 16, 295, 185);

  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"), 134, 218);
  // As the default button with the focus, OK answers Enter as soon as the box opens.
  Button1->setDefault(true);
  Button1->setFocus();
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}
