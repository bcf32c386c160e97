#include "uIndex.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "DialogKit.h"
#include "Guard.h"
#include "TableDef.h"
#include "Text.h"

namespace {

const QString kNoIndexText = QStringLiteral("No index: the order the records were added");

// Marks the index choice for TChoiceAccessible.
const char kIndexChoice[] = "indexChoice";

// The index choice as a screen reader reads it. The plain drop-down list
// names itself by the entry chosen, which for the blank entry is a lone
// blank: this one is named by its label, and its value says what the blank
// entry stands for.
class TChoiceAccessible : public QAccessibleWidget {
 public:
  explicit TChoiceAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    const auto* combo = static_cast<const QComboBox*>(widget());
    if (t == QAccessible::Value || (t == QAccessible::Name && combo->accessibleName().isEmpty()))
      return combo->currentIndex() <= 0 ? kNoIndexText : combo->currentText();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return QAccessibleWidget::actionNames() << showMenuAction(); }
  void doAction(const QString& action) override {
    if (action == showMenuAction())
      static_cast<QComboBox*>(widget())->showPopup();
    else
      QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* ChoiceAccessible(const QString&, QObject* object) {
  auto* combo = qobject_cast<QComboBox*>(object);
  if (!combo || !combo->property(kIndexChoice).toBool()) return nullptr;
  return new TChoiceAccessible(combo);
}

}  // namespace

TFrmIndex::TFrmIndex(QWidget* owner, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                     int32_t current)
    : QDialog(owner), Fields_(fields), Indexes_(indexes), Current_(current) {
  SetUpDialog(this, "FrmIndex", QStringLiteral("Index"), 207, 303);

  Memo1 =
      MakeMemo(this, QStringLiteral("Choose an index here. The \nrecords will be sorted."), 24, 16, 161, 41);

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  static const bool accessibleInstalled = (QAccessible::installFactory(&ChoiceAccessible), true);
  (void)accessibleInstalled;
  ComboBox1->setProperty(kIndexChoice, true);
  Place(ComboBox1, 24, 88, 161, 21);

  ListBox1 = MakeList(this, "ListBox1", 24, 152, 161, 97);

  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"), 24, 264);
  Button1->setDefault(true);
  Button2 = MakeButton(this, "Button2", QStringLiteral("Cancel"), 112, 264);

  Label1 = MakeLabel(this, "Label1", QStringLiteral("&Index"), 24, 64, ComboBox1);
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Index &Fields"), 24, 128, ListBox1);

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  ConnectHandler(ComboBox1, &QComboBox::activated, this, &TFrmIndex::ComboBox1Change);

  FormCreate();
}

int32_t TFrmIndex::ChosenIndex() const { return std::max(ComboBox1->currentIndex(), 0); }

void TFrmIndex::FormCreate() {
  ComboBox1->addItem(QStringLiteral(" "));
  // The blank entry is the order of adding; a screen reader says so.
  ComboBox1->setItemData(0, kNoIndexText, Qt::AccessibleTextRole);
  for (int k = 0; k < Indexes_.Count; ++k) ComboBox1->addItem(NameText(Indexes_.Indexes[k].Name));
  ComboBox1->setCurrentIndex(Current_ >= 0 && Current_ < ComboBox1->count() ? Current_ : 0);
  ComboBox1Change();
}

void TFrmIndex::ComboBox1Change() {
  ListBox1->clear();
  const int k = ComboBox1->currentIndex();
  ComboBox1->setAccessibleDescription(k <= 0 ? kNoIndexText : QString());
  if (k <= 0 || k > Indexes_.Count) return;
  // Key numbers outside the table's fields name nothing and are skipped:
  // the engine's field block holds only its counted slots.
  for (int field : IndexKeyList(Indexes_.Indexes[k - 1], Fields_.Count))
    ListBox1->addItem(NameText(Fields_.Fields[field - 1].Name));
}

std::optional<int32_t> ChooseIndex(QWidget* owner, const TFieldDefBlock& fields,
                                   const TIndexDefBlock& indexes, int32_t current) {
  TFrmIndex dialog(owner, fields, indexes, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.ChosenIndex();
}
