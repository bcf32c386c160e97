// The main window's table commands: create, change, open (also from the
// recent list) and close.
#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <string>

#include "ChangeTable.h"
#include "CreateTable.h"
#include "Dialogs.h"
#include "Guard.h"
#include "RecentTables.h"
#include "TableDef.h"
#include "Text.h"
#include "uMain.h"
#include "uMainTexts.h"
#include "uProgress.h"
#include "uVek.h"

void TFrmMain::Createtable1Click() { CreateTable(this); }

uint8_t ReportChangeProgress(void* context, int64_t done, int64_t total) {
  auto* progress = static_cast<TProgress*>(context);
  progress->Total = total;
  progress->Records = done;
  return progress->Cancel.load() ? 0 : 1;
}

namespace {

// The index of `indexes` named `name` (1-based), or 0 for none.
int32_t IndexNamed(const TIndexDefBlock& indexes, const QString& name) {
  if (name.isEmpty()) return 0;
  for (int k = 0; k < indexes.Count; ++k)
    if (QString::compare(NameText(indexes.Indexes[k].Name), name, Qt::CaseInsensitive) == 0) return k + 1;
  return 0;
}

}  // namespace

// "C&hange table...": the definition dialogs over the open table's
// definitions, then the summary; on OK the table is closed and the engine
// changes its file on a worker thread under the progress dialog (the window
// keeps painting; Cancel stops it). The table then opens again: in the same
// order if its index is still there, else in the order of adding, at page
// 1, with the filter on when the fields of its conditions are still there
// with their types. A change that fails or is cancelled leaves the file as it was: the
// table opens again as it was shown, and "Change table failed!" says why.
void TFrmMain::Changetable1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const std::optional<TTableChange> change =
      AskTableChange(this, Table_.FieldDefs(), Table_.IndexDefs(), Table_.TableRecordCount());
  if (!change) return;

  const std::string path = TablePath_;
  const int32_t index = Table_.CurIndex();
  const QString order = index > 0 ? NameText(Table_.IndexDefs().Indexes[index - 1].Name) : QString();
  const int32_t page = Table_.CurPage();
  const int64_t records = Table_.TableRecordCount();
  const QString name = TableFileName_;
  // The filter as it reads over the new fields, and as it was.
  TConditions carried, filter;
  const bool filtered = Table_.IsFiltered();
  const bool carry =
      filtered && Table_.Filter().CarriedTo(Table_.FieldDefs(), *change->Fields, change->Sources, carried);
  if (filtered) filter = Table_.Filter().Clone(Table_.FieldDefs());
  Closetable1Click();

  bool changed = false;
  std::string reason;
  RunWithProgress(this, QStringLiteral("Change table"), QStringLiteral("Changing %1").arg(name),
                  TProgressKind::Change, records, [&](TProgress& progress) {
                    changed = VEKAlter(path.c_str(), change->Fields.get(), change->Indexes.get(),
                                       change->Sources.data(), &ReportChangeProgress, &progress) != 0;
                    // The engine's reason is kept per thread: read it on this one.
                    if (!changed) reason = VEKLastError();
                  });

  OpenTableFile(path);
  if (!Table_.IsOpen()) return;  // "Open table failed!" was said
  if (!changed) {
    Table_.SetCurIndex(index);
    if (filtered) ApplyFilter(std::move(filter), index);
    ShowOrder();
    SetPageBox(page);
    ShowPage(page);
    ShowMessage(QStringLiteral("Change table failed!"), QString::fromUtf8(reason));
    return;
  }
  Table_.SetCurIndex(IndexNamed(Table_.IndexDefs(), order));
  if (carry) ApplyFilter(std::move(carried), Table_.CurIndex());
  ShowOrder();
  SetPageBox(1);
  ShowPage(1);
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
