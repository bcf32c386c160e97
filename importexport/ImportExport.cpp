#include "ImportExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <string>
#include <system_error>

#include "Dialogs.h"
#include "OpenTable.h"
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

QString Lines(const std::vector<vekcsv::Error>& errors) {
  QStringList lines;
  for (const vekcsv::Error& error : errors) lines.append(QString::fromUtf8(error.message));
  return lines.join(QLatin1Char('\n'));
}

const QString kTableAsItWas = QStringLiteral("No record was imported: the table is as it was.");

}  // namespace

bool ImportRecords(QWidget* owner, TOpenTable& table, const QString& path) {
  if (!table.IsOpen()) return false;
  const std::string file = Bytes(path);
  vekcsv::Detection detection;
  std::string why;
  if (!DetectFileDelimiter(file, detection, why)) {
    ShowMessage(QStringLiteral("Import records failed!"),
                QStringLiteral("Cannot read %1: %2").arg(Shown(path), QString::fromUtf8(why)));
    return false;
  }
  vekcsv::ImportOptions options;
  vekcsv::Mapping mapping;
  if (!ExecuteImportPreview(owner, table.FieldDefs(), file, Shown(path), detection, options, mapping))
    return false;
  options.max_errors = kImportErrors;

  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    ShowMessage(QStringLiteral("Import records failed!"),
                QStringLiteral("Cannot read %1: %2")
                    .arg(Shown(path), QString::fromStdString(std::generic_category().message(error))));
    return false;
  }
  struct stat status {};
  const int64_t size = ::fstat(fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
  vekcsv::ImportResult result;
  try {
    RunWithProgress(owner, QStringLiteral("Import records"),
                    QStringLiteral("Importing %1").arg(QFileInfo(path).fileName()), TProgressKind::Import,
                    size, [&](TProgress& progress) {
                      result = table.ImportCsv(
                          vekcsv::FdSource(fd), options, mapping,
                          [&progress, size](int64_t records, uint64_t bytes) {
                            progress.Records = records;
                            progress.Bytes = bytes;
                            // The whole file read: what is left is keeping
                            // the records, which no longer stops.
                            if (size > 0 && bytes >= static_cast<uint64_t>(size)) progress.Final = true;
                          },
                          &progress.Cancel);
                    });
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (result.ok) return true;
  if (!result.errors.empty() && result.errors.front().code == vekcsv::ErrorCode::kCancelled) {
    ShowMessage(QStringLiteral("Import records cancelled"), kTableAsItWas);
    return false;
  }
  QString detail = Lines(result.errors);
  if (result.error_limit_reached) detail += QStringLiteral("\n(and maybe more)");
  ShowMessage(QStringLiteral("Import records failed!"), detail + QStringLiteral("\n\n") + kTableAsItWas);
  return false;
}

bool ExportRecords(QWidget* owner, TOpenTable& table, const QString& path) {
  if (!table.IsOpen()) return false;
  const std::string file = Bytes(path);
  const int64_t total = table.RecordCount();
  vekcsv::ExportResult result;
  RunWithProgress(owner, QStringLiteral("Export records"),
                  QStringLiteral("Exporting to %1").arg(QFileInfo(path).fileName()), TProgressKind::Export,
                  total, [&](TProgress& progress) {
                    result = table.ExportCsv(
                        file, vekcsv::ExportOptions{},
                        [&progress](int64_t done, int64_t) { progress.Records = done; }, &progress.Cancel);
                  });
  if (result.ok) return true;
  if (result.error.code == vekcsv::ErrorCode::kCancelled) {
    ShowMessage(QStringLiteral("Export records cancelled"), QStringLiteral("No file was written."));
    return false;
  }
  ShowMessage(QStringLiteral("Export records failed!"), QString::fromUtf8(result.error.message));
  return false;
}
