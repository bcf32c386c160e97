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

#include "Dialogs.h"
#include "NameBox.h"
#include "Text.h"
#include "uFieldDef.h"
#include "uIndexDef.h"
#include "uVek.h"

namespace {

// Copies a name into a slot as a NUL-terminated string.
void StoreName(char (&slot)[VEK_NAME_SIZE], const QString& name) {
  const QByteArray bytes = NameBytes(name);
  std::memcpy(slot, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  slot[bytes.size()] = '\0';
}

}  // namespace

void FillFieldBlock(const TFrmFieldDef& dialog, TFieldDefBlock& block) {
  const int count = std::min(dialog.FieldCount(), VEK_MAX_FIELDS);
  block.Count = static_cast<uint8_t>(count);
  for (int k = 0; k < count; ++k) {
    StoreName(block.Fields[k].Name, dialog.FieldName(k));
    block.Fields[k].Kind = dialog.FieldKind(k);
  }
}

void FillIndexBlock(const TFrmIndexDef& dialog, TIndexDefBlock& block) {
  const int count = std::min(dialog.IndexCount(), VEK_MAX_INDEXES);
  block.Count = static_cast<uint8_t>(count);
  for (int k = 0; k < count; ++k) {
    TIndexDefRec& index = block.Indexes[k];
    StoreName(index.Name, dialog.IndexName(k));
    // The key list up to and including its 0 byte; the last byte of the slot
    // is always an end mark.
    const TIndexKeys& keys = dialog.IndexKeys(k);
    std::size_t n = 0;
    while (n < VEK_KEYS_SIZE - 1 && keys[n] != 0) {
      index.Keys[n] = keys[n];
      ++n;
    }
    index.Keys[n] = 0;
  }
}

void CreateTable(QWidget* owner) {
  auto fieldDefs = std::make_unique<TFieldDefBlock>();
  auto indexDefs = std::make_unique<TIndexDefBlock>();

  {
    TFrmFieldDef fieldDialog(owner);
    if (fieldDialog.exec() != QDialog::Accepted) return;
    FillFieldBlock(fieldDialog, *fieldDefs);
  }

  {
    TFrmIndexDef indexDialog(owner);
    for (int k = 0; k < fieldDefs->Count; ++k)
      indexDialog.AddAvailableField(NameText(fieldDefs->Fields[k].Name));
    if (indexDialog.exec() != QDialog::Accepted) return;
    FillIndexBlock(indexDialog, *indexDefs);
  }

  QString path;
  if (!ExecuteSaveDialog(owner, path)) return;

  if (VEKCreate(QFile::encodeName(path).constData(), fieldDefs.get(), indexDefs.get()))
    ShowMessage(QStringLiteral("Create table successed!"));
  else
    ShowMessage(QStringLiteral("Create table failed!"), QString::fromUtf8(VEKLastError()));
}
