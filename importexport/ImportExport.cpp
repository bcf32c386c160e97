#include "ImportExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>

#include "Dialogs.h"
#include "ImportNotes.h"
#include "OpenTable.h"
#include "TableJobs.h"
#include "uImport.h"
#include "uProgress.h"

namespace {

// The errors an import lists at most: enough to see what is wrong, few
// enough to fit a message box.
constexpr std::size_t kImportErrors = 10;

std::string Bytes(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

const QString kTableAsItWas = QStringLiteral("No record was imported: the table is as it was.");

}  // namespace

namespace {

// The words of an import's messages: from a file, or pasted.
struct TImportWords {
  QString Title;      // "Import records"
  QString Failed;     // "Import records failed!"
  QString Cancelled;  // "Import records cancelled"
  QString AsItWas;    // that nothing was added
  QString Progress;   // the progress dialog's text
};

// Asked when another program kept the table busy: the choices of the
// preview are kept for another try.
const QString kBusyTryAgain = QStringLiteral("The table is busy: another program is changing it.");

// The import of `input` once the preview closed with OK: on a worker under
// the progress dialog, all records or none. `imported` gets how many were
// added.
bool RunImport(QWidget* owner, TOpenTable& table, const TCsvInput& input,
               const vekcsv::ImportOptions& options, const vekcsv::Mapping& mapping,
               const TImportWords& words, int64_t& imported) {
  const auto size = static_cast<int64_t>(input.Size());
  for (;;) {
    vekcsv::ImportResult result;
    RunWithProgress(owner, words.Title, words.Progress, TProgressKind::Import, size,
                    [&](TProgress& progress) {
                      result = ImportIntoTable(
                          table, input.Source(), options, mapping,
                          [&progress, size](int64_t records, uint64_t bytes) {
                            progress.Bytes = bytes;
                            ReportRecords(progress, records);
                            // The whole input read: what is left is keeping
                            // the records, which no longer stops.
                            if (size > 0 && bytes >= static_cast<uint64_t>(size)) progress.Final = true;
                          },
                          &progress.Cancel);
                    });
    imported = result.ok ? result.imported : 0;
    if (result.ok) return true;
    const vekcsv::ErrorCode code =
        result.errors.empty() ? vekcsv::ErrorCode::kNone : result.errors.front().code;
    if (code == vekcsv::ErrorCode::kCancelled) {
      ShowMessage(words.Cancelled, words.AsItWas);
      return false;
    }
    if (code == vekcsv::ErrorCode::kBusy) {
      if (AskYesNo(QStringLiteral("%1 %2\n%3\n\nTry again?")
                       .arg(kBusyTryAgain, words.AsItWas, QString::fromUtf8(result.errors.front().message))))
        continue;
      return false;
    }
    ShowMessage(words.Failed,
                RefusalLines(result).join(QLatin1Char('\n')) + QStringLiteral("\n\n") + words.AsItWas);
    return false;
  }
}

}  // namespace

bool ImportRecords(QWidget* owner, TOpenTable& table, const QString& path) {
  if (!table.IsOpen()) return false;
  // The file is opened once, for the preview and the import, and only when
  // it is a regular file: a pipe or a device could keep the window waiting.
  vekcsv::InputFile file;
  std::string why;
  vekcsv::EncodingGuess guess;
  if (!file.Open(Bytes(path), why) || !GuessFileEncoding(file, guess, why)) {
    ShowMessage(QStringLiteral("Import records failed!"),
                QStringLiteral("Cannot import %1: %2.").arg(Shown(path), QString::fromUtf8(why)));
    return false;
  }
  vekcsv::ImportOptions options;
  vekcsv::Mapping mapping;
  if (!ExecuteImportPreview(owner, table.FieldDefs(), file, Shown(path), guess, options, mapping))
    return false;
  options.maxErrors = kImportErrors;
  // What is imported is what was previewed: a file changed since is refused,
  // and one that changes while it is read adds nothing.
  if (const std::string changed = file.Changed(); !changed.empty()) {
    ShowMessage(QStringLiteral("Import records failed!"),
                QStringLiteral("%1 changed since it was previewed (%2); nothing was imported.")
                    .arg(Shown(path), QString::fromUtf8(changed)));
    return false;
  }
  options.inputChanged = [&file] { return file.Changed(); };
  int64_t imported = 0;
  return RunImport(owner, table, file, options, mapping,
                   {QStringLiteral("Import records"), QStringLiteral("Import records failed!"),
                    QStringLiteral("Import records cancelled"), kTableAsItWas,
                    QStringLiteral("Importing %1").arg(QFileInfo(path).fileName())},
                   imported);
}

std::optional<int64_t> PasteRecords(QWidget* owner, TOpenTable& table, const std::string& text) {
  if (!table.IsOpen()) return std::nullopt;
  // The text is held here for the preview and the import alike: what is
  // added is what was previewed, whatever the clipboard holds meanwhile.
  const TCsvInput input = TCsvInput::Bytes(text);
  vekcsv::EncodingGuess guess;
  std::string why;
  if (!GuessFileEncoding(input, guess, why)) return std::nullopt;  // memory does not fail to read
  vekcsv::ImportOptions options;
  vekcsv::Mapping mapping;
  if (!ExecuteImportPreview(owner, table.FieldDefs(), input, QStringLiteral("The clipboard"), guess, options,
                            mapping, TPreviewOf::Clipboard))
    return std::nullopt;
  options.maxErrors = kImportErrors;
  int64_t imported = 0;
  if (!RunImport(owner, table, input, options, mapping,
                 {QStringLiteral("Paste records"), QStringLiteral("Paste records failed!"),
                  QStringLiteral("Paste records cancelled"),
                  QStringLiteral("No record was pasted: the table is as it was."),
                  QStringLiteral("Pasting the records of the clipboard")},
                 imported))
    return std::nullopt;
  return imported;
}

bool ExportRecords(QWidget* owner, TOpenTable& table, const QString& path) {
  if (!table.IsOpen()) return false;
  const std::string file = Bytes(path);
  const int64_t total = table.RecordCount();
  vekcsv::ExportResult result;
  RunWithProgress(owner, QStringLiteral("Export records"),
                  QStringLiteral("Exporting to %1").arg(QFileInfo(path).fileName()), TProgressKind::Export,
                  total, [&](TProgress& progress) {
                    result = ExportFromTable(
                        table, file, vekcsv::ExportOptions{},
                        [&progress](int64_t done, int64_t) { ReportRecords(progress, done); },
                        &progress.Cancel);
                  });
  if (result.ok) return true;
  if (result.error.code == vekcsv::ErrorCode::kCancelled) {
    ShowMessage(QStringLiteral("Export records cancelled"), QStringLiteral("No file was written."));
    return false;
  }
  ShowMessage(QStringLiteral("Export records failed!"), QString::fromUtf8(result.error.message));
  return false;
}
