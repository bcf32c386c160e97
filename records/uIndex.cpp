#include "uIndex.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "Controls.h"
#include "Guard.h"
#include "Text.h"
#include "uMain.h"

TFrmIndex::TFrmIndex(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FrmIndex"));
  setWindowTitle(QStringLiteral("Index"));
  setFixedSize(207, 303);

  Memo1 = records::MakeMemo(this, QStringLiteral("Choose an index here. The \nrecords will be sorted."), 24,
                            16, 161, 41);

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(24, 88, 161, 21);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setGeometry(24, 152, 161, 97);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);

  Button1 = records::MakeButton(this, "Button1", QStringLiteral("OK"), 24, 264);
  Button1->setDefault(true);
  Button2 = records::MakeButton(this, "Button2", QStringLiteral("Cancel"), 112, 264);

  Label1 = records::MakeLabel(this, "Label1", QStringLiteral("&Index"), 24, 64, ComboBox1);
  Label2 = records::MakeLabel(this, "Label2", QStringLiteral("Index &Fields"), 24, 128, ListBox1);

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  ConnectHandler(ComboBox1, &QComboBox::activated, this, &TFrmIndex::ComboBox1Change);

  FormCreate();
}

int32_t TFrmIndex::ChosenIndex() const { return std::max(ComboBox1->currentIndex(), 0); }

void TFrmIndex::FormCreate() {
  ComboBox1->addItem(QStringLiteral(" "));
  if (CurTable) {
    const TIndexDefBlock& indexes = *CurTable->IndexDefs;
    for (int k = 0; k < indexes.Count; ++k) ComboBox1->addItem(NameText(indexes.Indexes[k].Name));
  }
  ComboBox1->setCurrentIndex(CurIndex >= 0 && CurIndex < ComboBox1->count() ? CurIndex : 0);
  ComboBox1Change();
}

void TFrmIndex::ComboBox1Change() {
  ListBox1->clear();
  const int k = ComboBox1->currentIndex();
  if (k <= 0 || !CurTable) return;
  const TFieldDefBlock& fields = *CurTable->FieldDefs;
  const uint8_t* keys = CurTable->IndexDefs->Indexes[k - 1].Keys;
  // Key numbers outside the table's fields name nothing and are skipped:
  // the engine's field block holds only its counted slots.
  for (int at = 0; at < VEK_KEYS_SIZE && keys[at] != 0; ++at)
    if (keys[at] <= fields.Count) ListBox1->addItem(NameText(fields.Fields[keys[at] - 1].Name));
}

// "&Index...": on OK the chosen index orders the list, which shows the page
// named in the page box again, now in the new order.
void TFrmMain::Index1Click() {
  if (!CurTable) return;
  TFrmIndex dialog(this);
  if (dialog.exec() != QDialog::Accepted) return;
  CurIndex = dialog.ChosenIndex();
  RefreshPage();
}
