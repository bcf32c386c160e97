// The index definition dialog, shown on its own over a set of available
// fields and driven as a user would. Key lists are checked as the bytes the
// create-table command copies out.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <memory>
#include <vector>

#include "TableDefDrive.h"
#include "uIndexDef.h"

namespace {

using namespace guitest;
using namespace tabledeftest;

using Keys = std::vector<int>;

// The key list up to its end mark; fails when the block has no end mark.
Keys KeysOf(const TIndexKeys& block) {
  Keys keys;
  std::size_t n = 0;
  while (n < block.size() && block[n] != 0) keys.push_back(block[n++]);
  // A 0 can mark the end because field numbers start at 1. The loop also stops at the end of the
  // block, so a missing mark is reported here instead of being read past. The check is not fatal,
  // and the keys gathered so far are still returned.
  EXPECT_LT(n, block.size()) << "key list without its 0 byte";
  return keys;
}

// A stored key is a field's position here plus one, whatever order the fields are chosen in:
// choosing "Name" and then "Id" is expected as 2, 1.
const QStringList kFields = {"Id", "Name", "City", "Born"};  // numbers 1..4

// Holds one shown dialog per test, opened over kFields. The helpers act through the widgets and
// read results back through the dialog's IndexCount, IndexName and IndexKeys, so a test can
// compare what is displayed with what is stored.
class IndexDefTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(kFields); }

  // Can be called again in a test to start over with other fields: the assignment destroys the
  // dialog before it. A failed assertion here ends only this function, not a test body that called
  // it.
  void Open(const QStringList& fields) {
    dialog_ = std::make_unique<TFrmIndexDef>(&owner_);
    for (const QString& field : fields) dialog_->AddAvailableField(field);
    ASSERT_TRUE(ShowActive(dialog_.get()));
  }

  // The widgets are looked up by object name on every call and never cached, so these helpers
  // still reach the right ones after Open has replaced the dialog.
  QListWidget* Indexes() { return Find<QListWidget>(dialog_.get(), "ListBox1"); }
  QListWidget* Chosen() { return Find<QListWidget>(dialog_.get(), "ListBox2"); }
  QListWidget* Available() { return Find<QListWidget>(dialog_.get(), "ListBox3"); }
  QLineEdit* NameBox() { return Find<QLineEdit>(dialog_.get(), "Edit1"); }
  QPushButton* Button(const char* name) { return Find<QPushButton>(dialog_.get(), name); }
  QPushButton* Add() { return Button("Button1"); }
  QPushButton* MoveUp() { return Button("Button4"); }
  QPushButton* MoveDown() { return Button("Button5"); }
  QPushButton* Delete() { return Button("Button6"); }
  QPushButton* Choose() { return Button("Button7"); }    // "&<"
  QPushButton* Remove() { return Button("Button8"); }    // "&>"
  QPushButton* KeyUp() { return Button("Button9"); }     // "u&p"
  QPushButton* KeyDown() { return Button("Button10"); }  // "dow&n"
  QPushButton* Clear() { return Button("Button11"); }    // "&clear"

  // Selects the available field and chooses it with "&<".
  void ChooseField(const QString& field) {
    // The field joins the end of the chosen list and stays selected among the available ones. It
    // must not be chosen already, since "&<" is then disabled.
    ClickRowNamed(Available(), field);
    Click(Choose());
  }

  // A new index as a user makes it: type its name, empty the scratch list,
  // choose the fields, "&Add".
  void AddIndex(const QString& name, const QStringList& fields) {
    // The name has to come first. A new name deselects the current index, so the clearing and
    // choosing that follow work on the scratch list; with an index still selected, each chosen
    // field would be stored in that index. Afterwards the added index is the selected one.
    TypeName(NameBox(), name);
    ASSERT_EQ(Selected(Indexes()), -1) << name.toStdString() << " exists";
    Click(Clear());
    for (const QString& field : fields) ChooseField(field);
    Click(Add());
  }

  Keys StoredKeys(int index) { return KeysOf(dialog_->IndexKeys(index)); }

  void ExpectIndexButtons(bool add, bool up, bool down, bool del) {
    EXPECT_EQ(Add()->isEnabled(), add) << "&Add";
    EXPECT_EQ(MoveUp()->isEnabled(), up) << "Move &up";
    EXPECT_EQ(MoveDown()->isEnabled(), down) << "Move &down";
    EXPECT_EQ(Delete()->isEnabled(), del) << "&Delete";
  }

  // "&clear" has no parameter because it is expected to be enabled in every state.
  void ExpectKeyButtons(bool choose, bool remove, bool up, bool down) {
    EXPECT_EQ(Choose()->isEnabled(), choose) << "&<";
    EXPECT_EQ(Remove()->isEnabled(), remove) << "&>";
    EXPECT_EQ(KeyUp()->isEnabled(), up) << "u&p";
    EXPECT_EQ(KeyDown()->isEnabled(), down) << "dow&n";
    EXPECT_TRUE(Clear()->isEnabled()) << "&clear";
  }

  // The index at this row is selected, its name in the name box and its key
  // fields in the chosen-field list.
  void ExpectShown(int row, const QStringList& fields) {
    // Fatal, because the name and field checks below mean nothing when another row, or none, is
    // selected.
    ASSERT_EQ(Selected(Indexes()), row);
    EXPECT_EQ(NameBox()->text(), dialog_->IndexName(row));
    EXPECT_EQ(Texts(Chosen()), fields);
  }

  // Must stay declared before dialog_. Members are destroyed in reverse order, so the dialog goes
  // first and detaches itself from this parent; the other way round the parent would delete its
  // child and the unique_ptr would delete it a second time.
  QWidget owner_;
  std::unique_ptr<TFrmIndexDef> dialog_;
};

TEST_F(IndexDefTest, LayoutCaptionsAndInitialState) {
  ExpectFrame(dialog_.get(), "Index definition", QSize(450, 519));
  ExpectPrompt(dialog_.get(),
               "Define indexes. Indexes are used to sort records and provide quickly seek operation. "
               "In this demo indexes are only used to sort records. If you don't want to create any "
               "indexes, push OK button directly.");
  ExpectLayout(dialog_.get(), {
                                  {"Label1", "&Indexes", 24, 80, 0, 0, true},
                                  {"ListBox1", nullptr, 24, 104, 313, 105, true},
                                  {"Label2", "Index &name", 24, 232, 0, 0, true},
                                  {"Edit1", nullptr, 24, 256, 313, 21, true},
                                  {"Button1", "&Add", 352, 256, 75, 25, false},
                                  {"Button4", "Move &up", 352, 104, 75, 25, false},
                                  {"Button5", "Move &down", 352, 144, 75, 25, false},
                                  {"Button6", "&Delete", 352, 184, 75, 25, false},
                                  {"Label3", "Index fie&lds", 24, 288, 0, 0, true},
                                  {"ListBox2", nullptr, 24, 312, 177, 153, true},
                                  {"Label4", "&Fields", 248, 288, 0, 0, true},
                                  {"ListBox3", nullptr, 248, 312, 177, 153, true},
                                  {"Button7", "&<", 208, 312, 33, 25, false},
                                  {"Button8", "&>", 208, 344, 33, 25, false},
                                  {"Button9", "u&p", 208, 376, 33, 25, false},
                                  {"Button10", "dow&n", 208, 408, 33, 25, false},
                                  {"Button11", "&clear", 208, 440, 33, 25, true},
                                  {"Button2", "OK", 131, 480, 75, 25, true},
                                  {"Button3", "Cancel", 243, 480, 75, 25, true},
                              });
  EXPECT_TRUE(Button("Button2")->isDefault());
  EXPECT_EQ(Indexes()->count(), 0);
  EXPECT_EQ(Chosen()->count(), 0);
  EXPECT_EQ(Texts(Available()), kFields);
  // Checked before the access keys below, which move the focus away from the name box.
  EXPECT_EQ(QApplication::focusWidget(), NameBox());

  ExpectAccessKeyFocuses(dialog_.get(), Qt::Key_I, Indexes());
  ExpectAccessKeyFocuses(dialog_.get(), Qt::Key_L, Chosen());
  ExpectAccessKeyFocuses(dialog_.get(), Qt::Key_F, Available());
}

TEST_F(IndexDefTest, OkAtOnceGivesNoIndexesAndCancelRejects) {
  Click(Button("Button2"));
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_EQ(dialog_->IndexCount(), 0);

  // The OK click has closed the dialog, so the same object is shown again before Cancel can be
  // tried.
  ASSERT_TRUE(ShowActive(dialog_.get()));
  Click(Button("Button3"));
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

TEST_F(IndexDefTest, TheScratchListMakesANewIndex) {
  ExpectIndexButtons(false, false, false, false);
  ExpectKeyButtons(false, false, false, false);

  TypeName(NameBox(), "ByName");
  EXPECT_FALSE(Add()->isEnabled()) << "no key fields yet";

  ClickRowNamed(Available(), "Name");
  ExpectKeyButtons(true, false, false, false);
  Click(Choose());
  EXPECT_EQ(Texts(Chosen()), QStringList({"Name"}));
  // A field already chosen cannot be chosen again while it stays selected.
  EXPECT_EQ(Selected(Available()), 1);
  ExpectKeyButtons(false, false, false, false);
  EXPECT_TRUE(Add()->isEnabled());

  // "Id" comes before "Name" among the available fields but is chosen after it, so the keys
  // checked below show that the order of choosing counts.
  ChooseField("Id");
  EXPECT_EQ(Texts(Chosen()), QStringList({"Name", "Id"}));

  // The name decides as well: blanks only are no name.
  TypeName(NameBox(), "   ");
  EXPECT_FALSE(Add()->isEnabled());
  // The blanks around the name do not prevent adding, and they are gone from the stored name,
  // which is "ByName".
  TypeName(NameBox(), "  ByName ");
  EXPECT_TRUE(Add()->isEnabled());

  Click(Add());
  ASSERT_EQ(dialog_->IndexCount(), 1);
  EXPECT_EQ(dialog_->IndexName(0), "ByName");
  EXPECT_EQ(StoredKeys(0), (Keys{2, 1}));
  ExpectShown(0, {"Name", "Id"});
  // A lone index is both first and last, so neither move is offered. "&Add" is off because the
  // name in the box now belongs to an existing index.
  ExpectIndexButtons(false, false, false, true);
}

TEST_F(IndexDefTest, ChangingTheKeysOfTheSelectedIndexStoresThem) {
  AddIndex("ByCity", {"City"});
  AddIndex("ById", {"Id"});
  // Needed because adding "ById" left that index selected.
  ClickRow(Indexes(), 0);
  ExpectShown(0, {"City"});

  // With an index selected, a choice is stored at once without "&Add": the keys 3 become 3, 4.
  ChooseField("Born");
  EXPECT_EQ(StoredKeys(0), (Keys{3, 4}));
  EXPECT_FALSE(Add()->isEnabled());

  // "dow&n" and "u&p" move the selected key field; afterwards no key field
  // is selected.
  ClickRow(Chosen(), 0);
  // The top row of two can only move down. "&<" stays off because "Born", still selected among the
  // available fields, is already chosen.
  ExpectKeyButtons(false, true, false, true);
  Click(KeyDown());
  EXPECT_EQ(Texts(Chosen()), QStringList({"Born", "City"}));
  EXPECT_EQ(StoredKeys(0), (Keys{4, 3}));
  EXPECT_EQ(Selected(Chosen()), -1);
  ExpectKeyButtons(false, false, false, false);

  ClickRow(Chosen(), 1);
  ExpectKeyButtons(false, true, true, false);
  Click(KeyUp());
  EXPECT_EQ(Texts(Chosen()), QStringList({"City", "Born"}));
  EXPECT_EQ(StoredKeys(0), (Keys{3, 4}));
  EXPECT_EQ(Selected(Chosen()), -1);

  // "&>" removes the selected key field; "&<" is offered for it again.
  ClickRow(Chosen(), 0);
  Click(Remove());
  EXPECT_EQ(Texts(Chosen()), QStringList({"Born"}));
  EXPECT_EQ(StoredKeys(0), (Keys{4}));
  ClickRowNamed(Available(), "City");
  EXPECT_TRUE(Choose()->isEnabled());
  ClickRowNamed(Available(), "Born");
  EXPECT_FALSE(Choose()->isEnabled());

  // The other index kept its keys all along.
  EXPECT_EQ(StoredKeys(1), (Keys{1}));
  ClickRow(Indexes(), 1);
  ExpectShown(1, {"Id"});
  ClickRow(Indexes(), 0);
  ExpectShown(0, {"Born"});
}

TEST_F(IndexDefTest, EmptyingTheKeyFieldsOfAnIndexKeepsItsStoredKeys) {
  AddIndex("A", {"Id", "Name"});
  AddIndex("B", {"City"});

  // With "&clear".
  ClickRow(Indexes(), 0);
  ExpectShown(0, {"Id", "Name"});
  Click(Clear());
  EXPECT_EQ(Chosen()->count(), 0);
  // An empty list is not written to the index, so the keys from before the click remain. Selecting
  // another index and coming back shows them again.
  EXPECT_EQ(StoredKeys(0), (Keys{1, 2}));
  ExpectKeyButtons(true, false, false, false);  // "City" is selected among the fields
  ClickRow(Indexes(), 1);
  ClickRow(Indexes(), 0);
  ExpectShown(0, {"Id", "Name"});

  // With "&>": every removal but the last is stored.
  ClickRow(Chosen(), 0);
  Click(Remove());
  EXPECT_EQ(StoredKeys(0), (Keys{2}));
  ClickRow(Chosen(), 0);
  Click(Remove());
  EXPECT_EQ(Chosen()->count(), 0);
  EXPECT_EQ(StoredKeys(0), (Keys{2}));
  // Leaves the index by typing instead of clicking. Returning with "a" loads the stored key 2, so
  // "Name" reappears although the list had been emptied.
  TypeName(NameBox(), "b");
  ExpectShown(1, {"City"});
  TypeName(NameBox(), "a");
  ExpectShown(0, {"Name"});
}

TEST_F(IndexDefTest, ANewNameKeepsTheShownKeyFieldsForANewIndex) {
  AddIndex("ByPlace", {"City", "Born"});
  // An unknown name deselects the index but leaves its key fields on show. They become the scratch
  // list, which is why "&Add" is enabled without choosing anything.
  TypeName(NameBox(), "ByPlace2");
  EXPECT_EQ(Selected(Indexes()), -1);
  EXPECT_EQ(Texts(Chosen()), QStringList({"City", "Born"}));
  ExpectIndexButtons(true, false, false, false);
  Click(Add());
  ASSERT_EQ(dialog_->IndexCount(), 2);
  EXPECT_EQ(StoredKeys(1), (Keys{3, 4}));

  // Changing the scratch list changes no index.
  TypeName(NameBox(), "Third");
  Click(Clear());
  ChooseField("Id");
  EXPECT_EQ(StoredKeys(0), (Keys{3, 4}));
  EXPECT_EQ(StoredKeys(1), (Keys{3, 4}));
  EXPECT_EQ(dialog_->IndexCount(), 2);
}

TEST_F(IndexDefTest, ControlCharactersInAPastedNameBecomeBlanks) {
  // All cases share one dialog, so each name must differ from those before it: a known name would
  // select its index and leave "&Add" disabled. A new index goes to the end of the list, hence the
  // last row is read.
  for (const PastedName& c : PastedNames()) {
    SCOPED_TRACE(c.label);
    PasteName(NameBox(), c.pasted);
    EXPECT_EQ(NameBox()->text(), c.shown);
    Click(Clear());
    ChooseField("Id");
    Click(Add());
    EXPECT_EQ(dialog_->IndexName(dialog_->IndexCount() - 1), c.stored);
  }
}

TEST_F(IndexDefTest, NameBoxSelectsAnExistingIndexRegardlessOfCase) {
  AddIndex("ByName", {"Name"});
  AddIndex("ById", {"Id"});
  TypeName(NameBox(), "BYNAME");
  ExpectShown(0, {"Name"});
  EXPECT_EQ(NameBox()->text(), "ByName");
  ExpectIndexButtons(false, false, true, true);

  // The whole name has to match; a mere beginning of "ByName" selects nothing and counts as a new
  // name.
  TypeName(NameBox(), "ByNam");
  EXPECT_EQ(Selected(Indexes()), -1);
  ExpectIndexButtons(true, false, false, false);
}

TEST_F(IndexDefTest, MovingAnIndexTakesItsKeysAlong) {
  AddIndex("A", {"Id"});
  AddIndex("B", {"Name"});
  AddIndex("C", {"City", "Born"});
  ClickRow(Indexes(), 2);
  ExpectIndexButtons(false, true, false, true);

  ASSERT_TRUE(PressButtonKey(dialog_.get(), MoveUp(), Qt::Key_U));
  EXPECT_EQ(Texts(Indexes()), QStringList({"A", "C", "B"}));
  ExpectShown(1, {"City", "Born"});
  ExpectIndexButtons(false, true, true, true);

  Click(MoveUp());
  EXPECT_EQ(Texts(Indexes()), QStringList({"C", "A", "B"}));
  ExpectShown(0, {"City", "Born"});
  ExpectIndexButtons(false, false, true, true);
  // Keys are checked for all three rows, not just the moved one: C brings 3, 4 to the top, while A
  // and B keep 1 and 2 one row further down.
  EXPECT_EQ(StoredKeys(0), (Keys{3, 4}));
  EXPECT_EQ(StoredKeys(1), (Keys{1}));
  EXPECT_EQ(StoredKeys(2), (Keys{2}));

  // The selection follows the moved index, so two clicks carry C from row 0 to row 2.
  Click(MoveDown());
  Click(MoveDown());
  EXPECT_EQ(Texts(Indexes()), QStringList({"A", "B", "C"}));
  ExpectShown(2, {"City", "Born"});
  ExpectIndexButtons(false, true, false, true);
  EXPECT_EQ(StoredKeys(2), (Keys{3, 4}));
}

TEST_F(IndexDefTest, DeletingAnIndexLeavesItsNameAndFieldsForAddingAgain) {
  AddIndex("A", {"Id"});
  AddIndex("B", {"Name", "City"});
  // B was added last and is therefore the selected index that gets deleted.
  Click(Delete());
  EXPECT_EQ(Texts(Indexes()), QStringList({"A"}));
  EXPECT_EQ(StoredKeys(0), (Keys{1}));
  EXPECT_EQ(NameBox()->text(), "B");
  EXPECT_EQ(Texts(Chosen()), QStringList({"Name", "City"}));
  ExpectIndexButtons(true, false, false, false);

  ClickRow(Indexes(), 0);
  Click(Delete());
  EXPECT_EQ(dialog_->IndexCount(), 0);
  EXPECT_TRUE(Button("Button2")->isEnabled());
}

TEST_F(IndexDefTest, AddStaysDisabledAtTheIndexLimit) {
  AddIndex("i1", {"Id"});
  // Only the name changes in each round: "Id" stays in the chosen list after every "&Add", so each
  // index gets a key. The assertion also covers the last permitted index.
  for (int i = 2; i <= VEK_MAX_INDEXES; ++i) {
    TypeName(NameBox(), QStringLiteral("i%1").arg(i));
    ASSERT_TRUE(Add()->isEnabled()) << "index " << i;
    Click(Add());
  }
  ASSERT_EQ(dialog_->IndexCount(), VEK_MAX_INDEXES);
  TypeName(NameBox(), "one more");
  EXPECT_EQ(Selected(Indexes()), -1);
  // The name is new and a key field is present, so only the limit can be keeping the button off.
  EXPECT_FALSE(Add()->isEnabled());
  ChooseField("Name");
  EXPECT_FALSE(Add()->isEnabled());

  TypeName(NameBox(), "I9");
  // Rows count from 0, so "i9" is at row 8. It shows its own "Id" and not the "Name" just added to
  // the scratch list.
  ExpectShown(8, {"Id"});
  Click(Delete());
  EXPECT_TRUE(Add()->isEnabled());
  Click(Add());
  // Deleting made room for one index, and the re-added one goes to the end. It keeps the list's
  // spelling "i9", not the typed "I9".
  EXPECT_EQ(dialog_->IndexName(VEK_MAX_INDEXES - 1), "i9");
  TypeName(NameBox(), "one more");
  EXPECT_FALSE(Add()->isEnabled());
}

TEST_F(IndexDefTest, AnIndexTakesEachOf255FieldsOnce) {
  QStringList fields;
  for (int i = 1; i <= 255; ++i) fields << QStringLiteral("f%1").arg(i);
  // Replaces the four-field dialog that SetUp opened.
  Open(fields);
  TypeName(NameBox(), "All");
  // Chosen from the last to the first, so the key list runs backwards.
  for (int i = 254; i >= 0; --i) {
    ClickRow(Available(), i);
    Click(Choose());
    ASSERT_FALSE(Choose()->isEnabled()) << fields[i].toStdString();
  }
  Click(Add());
  ASSERT_EQ(dialog_->IndexCount(), 1);
  const TIndexKeys& block = dialog_->IndexKeys(0);
  // The first click took row 254, which is field 255, so key 0 is 255 and key 254 is 1. The end
  // mark then sits at position 255, which means a full list needs 256 entries.
  for (int n = 0; n < 255; ++n) ASSERT_EQ(block[n], 255 - n) << "key " << n;
  EXPECT_EQ(block[255], 0);
  // Every field is chosen: "&<" is offered for none.
  for (int i : {0, 127, 254}) {
    ClickRow(Available(), i);
    EXPECT_FALSE(Choose()->isEnabled());
  }
}

TEST_F(IndexDefTest, NameBoxTakesAtMost255BytesOfUtf8) {
  TypeName(NameBox(), QString::fromUtf8("ü").repeated(130));
  // "ü" takes two bytes in UTF-8, so 127 of them make 254 bytes and one more would make 256. The
  // text is cut between characters, one byte short of the limit; the one-byte "n" below fills all
  // 255.
  EXPECT_EQ(NameBox()->text(), QString::fromUtf8("ü").repeated(127));
  TypeName(NameBox(), QString("n").repeated(300));
  EXPECT_EQ(NameBox()->text(), QString("n").repeated(255));
  ChooseField("Id");
  Click(Add());
  ASSERT_EQ(dialog_->IndexCount(), 1);
  // A name of the greatest length is stored whole, not shortened again by "&Add".
  EXPECT_EQ(dialog_->IndexName(0).toUtf8().size(), 255);
}

}  // namespace
