// "C&hange table...": the field dialog and the index dialog of "&Create
// table...", filled with an open table's definitions, then a summary of what
// will change for the user to confirm. What it gives is the new definitions
// and, for each new field, the old field whose values feed it; the main
// window then closes the table and has the engine change it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "VekTypes.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// A table's new definitions.
struct TTableChange {
  std::unique_ptr<TFieldDefBlock> Fields;
  std::unique_ptr<TIndexDefBlock> Indexes;
  // One per new field: the old field (1-based) whose values it takes, or 0
  // for a new field that starts empty.
  std::vector<int32_t> Sources;
};

// What a change does to a table of these definitions, in the user's words:
// fields added, removed, renamed, retyped and moved, indexes added, removed,
// changed and moved, and last whether the records are converted (with their
// count) or stay as they are. Rebuild tells whether any field changes (the
// records are then converted); Empty whether nothing changes at all.
struct TChangeSummary {
  QStringList Lines;
  bool Rebuild = false;
  bool Empty = true;
};
TChangeSummary DescribeTableChange(const TFieldDefBlock& oldFields, const TIndexDefBlock& oldIndexes,
                                   const TTableChange& change, int64_t recordCount);

// The key list of an old index in the numbers of the new fields: each key
// field goes to the new field it feeds; a key field that feeds none is left
// out. Empty when none is left.
std::vector<uint8_t> MapIndexKeys(const TIndexDefRec& index, const std::vector<int32_t>& sources);

// Runs the dialogs over the definitions of an open table of recordCount
// records, with `owner` (the main window) as their owner. Nothing when the
// user cancels one of them or changes nothing (which is said). With
// `start`, a change of this table made before (one that failed), the
// dialogs start from its fields and indexes instead of the table's.
std::optional<TTableChange> AskTableChange(QWidget* owner, const TFieldDefBlock& fields,
                                           const TIndexDefBlock& indexes, int64_t recordCount,
                                           const TTableChange* start = nullptr);

// The key list of an index of `start` (a change of a table made before) in
// the numbers of the fields of `change` (made from it): a key field of the
// table follows the field of the table it stands for, a field new in
// `start` its name. A key field that neither finds is left out.
std::vector<uint8_t> FollowIndexKeys(const TIndexDefRec& index, const TTableChange& start,
                                     const TTableChange& change);

// The summary shown before the change: the lines of a TChangeSummary in a
// read-only text, "OK" to go on and "Cancel".
class TFrmChangeTable : public QDialog {
  Q_OBJECT

 public:
  TFrmChangeTable(QWidget* owner, const QStringList& lines);

 private:
  QLabel* Label1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
};
