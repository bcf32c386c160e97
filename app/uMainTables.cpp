// The main window's table commands: create, change, open (also from the
// recent list) and close.
#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChangeTable.h"
#include "CreateTable.h"
#include "Dialogs.h"
#include "Guard.h"
#include "Names.h"
#include "RecentTables.h"
#include "TableDef.h"
#include "Text.h"
#include "uMain.h"
#include "uMainTexts.h"
#include "uProgress.h"

void TFrmMain::Createtable1Click() { CreateTable(this, Table_.RecordCalls()); }

uint8_t ReportChangeProgress(void* context, int64_t done, int64_t total) {
  auto* progress = static_cast<TProgress*>(context);
  progress->Total = total;
  progress->Records = done;
  return progress->Cancel.load() ? 0 : 1;
}

namespace {

// The index of `indexes` named `name` (1-based: IndexNumber, the same bytes
// first, else the same name without regard to case), or 0 for none.
int32_t IndexNamed(const TIndexDefBlock& indexes, const std::string& name) {
  return name.empty() ? 0 : IndexNumber(indexes, name);
}

// Said when the table cannot be changed, before the dialogs or after them.
const QString kCannotChangeNow = QStringLiteral("The table's fields and indexes cannot be changed now.");
const QString kChangeFailed = QStringLiteral("Change table failed!");
const QString kChangeAgain =
    QStringLiteral("Change the fields and indexes again, starting from your changes?");
// Told in the status bar for a while.
const QString kChangeCancelled = QStringLiteral("Change table cancelled: the table is as it was.");
const QString kFilterOff =
    QStringLiteral("The filter is off: the change removed or retyped a field of its conditions.");
constexpr int kNoteMs = 10000;
// The look before the dialogs is quick: its progress shows only if not.
constexpr int kShowLookAfterMs = 300;

// The same fields and indexes: their counted slots hold the same bytes.
bool SameDefinitions(const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                     const TFieldDefBlock& otherFields, const TIndexDefBlock& otherIndexes) {
  return fields.Count == otherFields.Count && indexes.Count == otherIndexes.Count &&
         std::memcmp(fields.Fields, otherFields.Fields, sizeof fields.Fields[0] * fields.Count) == 0 &&
         std::memcmp(indexes.Indexes, otherIndexes.Indexes, sizeof indexes.Indexes[0] * indexes.Count) == 0;
}

// "What happened.\nWhy.\n\nThe question?"
QString ReasonAndQuestion(const QString& what, const std::string& reason, const QString& question) {
  return QStringLiteral("%1\n%2\n\n%3").arg(what, QString::fromUtf8(reason), question);
}

}  // namespace

// "C&hange table...": first a look whether the table can be changed at all
// (another program may have it open), then the definition dialogs over the
// open table's definitions and the summary; on OK the table is closed and
// the engine changes its file on a worker thread under the progress dialog
// (the window keeps painting; Cancel stops it). The table then opens
// again: in the same order if its index is still there, else in the order
// of adding, at page 1, with the filter on when the fields of its
// conditions are still there with their types (the status bar says when it
// is not). A change that fails or is cancelled leaves the file as it was:
// the table opens again as it was shown; after a failure the dialogs may
// come again with the user's changes.
void TFrmMain::Changetable1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const std::string path = TablePath_;
  const QString name = TableFileName_;

  // How the table is shown now, to show it so again when the look or the
  // change closed it and nothing changed.
  const int32_t shownIndex = Table_.CurIndex();
  const int32_t shownPage = Table_.CurPage();
  const bool filtered = Table_.IsFiltered();
  TConditions shownFilter;
  if (filtered) shownFilter = Table_.Filter().Clone(Table_.FieldDefs());
  // False when it cannot be opened again ("Open table failed!" was said).
  const auto showAsBefore = [&] {
    OpenTableFile(path);
    if (!Table_.IsOpen()) return false;
    Table_.SetCurIndex(shownIndex);
    if (filtered) ApplyFilter(shownFilter.Clone(Table_.FieldDefs()), shownIndex);
    ShowOrder();
    SetPageBox(shownPage);
    ShowPage(shownPage);
    return true;
  };
  // A note in the status bar, which shows for it also while the table can
  // be written (without the read-only mark); once the note has gone, the
  // bar and its mark are as the table is then.
  const auto note = [this](const QString& text) {
    QStatusBar* bar = statusBar();
    ReadOnlyLabel_->setVisible(Table_.IsReadOnly());
    bar->show();
    bar->showMessage(text, kNoteMs);
    auto done = std::make_shared<QMetaObject::Connection>();
    *done = connect(bar, &QStatusBar::messageChanged, this, [this, bar, done](const QString& now) {
      if (!now.isEmpty()) return;
      disconnect(*done);
      ReadOnlyLabel_->show();
      bar->setVisible(Table_.IsReadOnly());
    });
  };

  // The user's change that failed, to start from, and the definitions it
  // was made from.
  std::optional<TTableChange> kept;
  std::unique_ptr<TFieldDefBlock> keptFrom;
  std::unique_ptr<TIndexDefBlock> keptFromIndexes;
  for (;;) {
    // The engine needs the table alone: closed here and open in no other
    // program. Asked before anything is typed.
    std::string busy;
    bool could = false;
    {
      const auto fields = std::make_unique<TFieldDefBlock>(Table_.FieldDefs());
      const auto indexes = std::make_unique<TIndexDefBlock>(Table_.IndexDefs());
      Closetable1Click();
      RunWithProgress(
          this, QStringLiteral("Change table"), QStringLiteral("Looking at %1").arg(name),
          TProgressKind::Change, 0, [&](TProgress&) { could = Table_.CouldChange(path, *fields, *indexes); },
          kShowLookAfterMs);
      if (!could) busy = Table_.Reason();
    }
    if (!showAsBefore()) return;
    if (kept && !SameDefinitions(*keptFrom, *keptFromIndexes, Table_.FieldDefs(), Table_.IndexDefs())) {
      // Another program changed them meanwhile: the fields of the change
      // no longer stand where they stood.
      kept.reset();
      ShowMessage(
          QStringLiteral("Another program changed the table's fields and indexes: the dialogs start "
                         "from them as they are now."));
    }
    if (!could) {
      if (!kept) {
        ShowMessage(kCannotChangeNow, QString::fromUtf8(busy));
        return;
      }
      if (!AskYesNo(ReasonAndQuestion(kCannotChangeNow, busy, kChangeAgain))) return;
      continue;
    }

    std::optional<TTableChange> change = AskTableChange(this, Table_.FieldDefs(), Table_.IndexDefs(),
                                                        Table_.TableRecordCount(), kept ? &*kept : nullptr);
    if (!change) return;

    const int32_t index = Table_.CurIndex();
    const std::string order =
        index > 0 ? std::string(NameOf(Table_.IndexDefs().Indexes[index - 1].Name)) : "";
    const int64_t records = Table_.TableRecordCount();
    auto madeFrom = std::make_unique<TFieldDefBlock>(Table_.FieldDefs());
    auto madeFromIndexes = std::make_unique<TIndexDefBlock>(Table_.IndexDefs());
    // The filter as it reads over the new fields.
    TConditions carried;
    const bool filterOn = Table_.IsFiltered();
    const bool carry =
        filterOn && Table_.Filter().CarriedTo(Table_.FieldDefs(), *change->Fields, change->Sources, carried);
    Closetable1Click();

    bool changed = false;
    bool cancelled = false;
    RunWithProgress(this, QStringLiteral("Change table"), QStringLiteral("Changing %1").arg(name),
                    TProgressKind::Change, records, [&](TProgress& progress) {
                      changed = Table_.ChangeFile(path, *change->Fields, *change->Indexes,
                                                  change->Sources.data(), &ReportChangeProgress, &progress);
                      cancelled = progress.Cancel.load();
                    });
    const std::string reason = changed ? std::string() : Table_.Reason();

    if (changed) {
      OpenTableFile(path);
      if (!Table_.IsOpen()) return;  // "Open table failed!" was said
      Table_.SetCurIndex(IndexNamed(Table_.IndexDefs(), order));
      if (carry) ApplyFilter(std::move(carried), Table_.CurIndex());
      ShowOrder();
      SetPageBox(1);
      ShowPage(1);
      if (filterOn && !carry) note(kFilterOff);
      return;
    }
    if (!showAsBefore()) return;
    if (cancelled) {
      note(kChangeCancelled);
      return;
    }
    if (!AskYesNo(ReasonAndQuestion(kChangeFailed, reason, kChangeAgain))) return;
    kept = std::move(change);
    keptFrom = std::move(madeFrom);
    keptFromIndexes = std::move(madeFromIndexes);
  }
}

void TFrmMain::Opentable1Click() {
  QString path;
  if (!ExecuteOpenDialog(this, path)) return;
  OpenTableFile(path);
}

void TFrmMain::OpenTableFile(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  OpenTableFile(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TFrmMain::OpenTableFile(const std::string& path) {
  if (Table_.IsOpen()) Closetable1Click();
  TableFileName_ = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  TablePath_ = path;

  if (!Table_.Open(path)) {
    ShowMessage(QStringLiteral("Open table failed!"), QString::fromUtf8(Table_.Reason()));
    return;
  }
  Edit1->setEnabled(true);
  Closetable1->setEnabled(true);
  Records1->setEnabled(true);
  Button5->setEnabled(true);
  ShowWritable();

  ListView1->ShowTable(&Table_.FieldDefs(), &Table_.IndexDefs());
  TRecentTables::Add(path);
  ShowOrder();
  RefreshPage();
  ListView1->FitColumns();
}

void TFrmMain::Closetable1Click() {
  setWindowTitle(kCaption);
  // The list lets go of the definitions as the engine frees them.
  ListView1->ShowTable(nullptr, nullptr);
  Table_.Close();
  SetPageBox(Table_.CurPage());
  ShowOrder();

  Edit1->setEnabled(false);
  Closetable1->setEnabled(false);
  Records1->setEnabled(false);
  for (QPushButton* button : {Button1, Button2, Button3, Button4, Button5}) button->setEnabled(false);
  ShowWritable();
}

void TFrmMain::FillRecentMenu() {
  RecentMenu_->clear();
  const std::vector<std::string> paths = TRecentTables::List();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string path = paths[i];
    const QString name = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    // "&&": a path's own ampersands are not access keys.
    QAction* item = RecentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
        QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"))));
    item->setObjectName(QStringLiteral("Recenttable%1").arg(i + 1));
    connect(item, &QAction::triggered, this,
            [this, path] { RunGuarded([this, path] { OpenRecent(path); }); });
  }
  Recenttables1->setEnabled(!paths.empty());
}

// Opens as "&Open table..." does after its dialog. A file that is gone is
// dropped from the list once the failure has been shown.
void TFrmMain::OpenRecent(const std::string& path) {
  OpenTableFile(path);
  if (!Table_.IsOpen() && ::access(path.c_str(), F_OK) != 0) TRecentTables::Remove(path);
}
