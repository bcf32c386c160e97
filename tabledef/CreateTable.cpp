// The engine refuses the path of a table that is open, so the open table can
// never be replaced under the main window.
#include "CreateTable.h"

#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Dialogs.h"
#include "NameBox.h"
#include "OpenTable.h"
#include "TableDef.h"
#include "Text.h"
#include "uFieldDef.h"
#include "uIndexDef.h"
#include "uVek.h"

namespace {

// The fields as the field dialog holds them, at most as many as a table has.
void AddFields(const TFrmFieldDef& dialog, TTableDef& def) {
  const int count = std::min(dialog.FieldCount(), VEK_MAX_FIELDS);
  for (int k = 0; k < count; ++k) {
    const QByteArray name = NameBytes(dialog.FieldName(k));
    def.AddField(name.toStdString(), dialog.FieldKind(k));
  }
}

// The indexes as the index dialog holds them: each key list up to its 0.
void AddIndexes(const TFrmIndexDef& dialog, TTableDef& def) {
  const int count = std::min(dialog.IndexCount(), VEK_MAX_INDEXES);
  for (int k = 0; k < count; ++k) {
    const TIndexKeys& keys = dialog.IndexKeys(k);
    std::vector<int> fields;
    for (std::size_t n = 0; n < VEK_KEYS_SIZE - 1 && keys[n] != 0; ++n) fields.push_back(keys[n]);
    def.AddIndex(NameBytes(dialog.IndexName(k)).toStdString(), std::move(fields));
  }
}

}  // namespace

void FillFieldBlock(const TFrmFieldDef& dialog, TFieldDefBlock& block) {
  TTableDef def;
  AddFields(dialog, def);
  block = *def.FieldBlock();
}

void FillIndexBlock(const TFrmIndexDef& dialog, TIndexDefBlock& block) {
  TTableDef def;
  AddIndexes(dialog, def);
  block = *def.IndexBlock();
}

void CreateTable(QWidget* owner, const TRecordCalls& calls) {
  TTableDef def;
  {
    TFrmFieldDef fieldDialog(owner);
    if (fieldDialog.exec() != QDialog::Accepted) return;
    AddFields(fieldDialog, def);
  }
  const auto fieldDefs = def.FieldBlock();

  {
    TFrmIndexDef indexDialog(owner);
    for (int k = 0; k < fieldDefs->Count; ++k)
      indexDialog.AddAvailableField(NameText(fieldDefs->Fields[k].Name));
    if (indexDialog.exec() != QDialog::Accepted) return;
    AddIndexes(indexDialog, def);
  }
  const auto indexDefs = def.IndexBlock();

  QString path;
  if (!ExecuteSaveDialog(owner, path)) return;

  if (calls.Create(QFile::encodeName(path).constData(), fieldDefs.get(), indexDefs.get()))
    ShowMessage(QStringLiteral("Create table successed!"));
  else
    ShowMessage(QStringLiteral("Create table failed!"), QString::fromUtf8(VEKLastError()));
}
