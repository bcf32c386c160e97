// What the field and index definition dialogs share: a list of named
// definitions (ListBox1) with "Move &up", "Move &down" and "&Delete" beside
// it, a name box (Edit1) that selects the definition it names or else offers
// "&Add" (Button1) for a new one, and OK (Button2) and Cancel (Button3).
//
// Names in the list are unique without regard to case: typing the name of a
// definition selects it instead of offering "&Add". Every change the
// program makes to the list runs with its signals blocked; the list's
// selection handler (ListBox1Click) runs on the user's changes and where the
// handlers below call it.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class TDefinitionDialog : public QDialog {
  Q_OBJECT

 public:
  // Handlers of the controls named above.
  void Edit1Change();    // name changed: select the definition named, or offer "&Add"
  void ListBox1Click();  // definition selected (by the user)
  void Button1Click();   // "&Add"
  void Button4Click();   // "Move &up"
  void Button5Click();   // "Move &down"
  void Button6Click();   // "&Delete"

 protected:
  // Where the shared controls stand, in the dialog's layout, and what they
  // are called.
  struct TLayout {
    const char* Name;   // the dialog's object name
    QString Caption;    // its caption
    int Width, Height;  // its client size
    QString Prompt;     // Memo1's text
    int PromptHeight;
    QString ListCaption;  // Label1, naming the list
    int ListY, ListWidth, ListHeight;
    int RowButtonsY;      // "Move &up"; the other two below it, 40 apart
    QString NameCaption;  // Label2, naming the name box
    int NameWidth;
    int ButtonsX;            // the row buttons and "&Add"
    int OkX, CancelX, OkY;   // OK and Cancel
    bool OkEnabled;          // OK before anything is in the list
    QString Noun;            // "field" or "index": what the buttons act on
    QString AddDescription;  // what "&Add" adds
  };
  TDefinitionDialog(QWidget* owner, const TLayout& layout);

  // Whether the name box (and what the dialog adds to it) makes a new
  // definition that can be added.
  virtual bool CanAdd() const = 0;
  // A new definition named `name`, from the controls that describe one.
  virtual std::unique_ptr<QListWidgetItem> NewItem(const QString& name) const = 0;
  // Shows the definition in row `row` (selected) in the controls that
  // describe one; the name box already shows its name.
  virtual void ShowItem(int row) = 0;
  // Runs after a definition was added or deleted.
  virtual void ListChanged() {}
  // Runs at the end of Edit1Change, whatever the name box now names.
  virtual void NameChanged() {}
  // Whether "&Delete" may delete the definition in row `row` (the user may
  // be asked).
  virtual bool MayDelete(int /*row*/) { return true; }

  QLabel* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button6 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
};
