/*
 * Keeps a short list of distinct file paths in QSettings. Each change reads the stored list, edits
 * that copy and writes it back whole, so nothing is held in memory between calls.
 */
#include "RecentTables.h"

#include <QByteArray>
#include <QSettings>
#include <QVariant>
#include <QVariantList>
#include <algorithm>

namespace {

const char* const kKey = "RecentTables";

void Store(const std::vector<std::string>& paths) {
  QVariantList list;
  for (const std::string& path : paths)
    list.append(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  QSettings().setValue(QString::fromLatin1(kKey), list);
}

}  // namespace

std::vector<std::string> TRecentTables::List() {
  std::vector<std::string> paths;
  for (const QVariant& item : QSettings().value(QString::fromLatin1(kKey)).toList()) {
    const QByteArray bytes = item.toByteArray();
    // Empty entries are skipped and surplus ones dropped on reading, so a settings file changed by
    // hand still gives a usable list.
    if (bytes.isEmpty() || static_cast<int>(paths.size()) >= kMax) continue;
    std::string path(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  }
  return paths;
}

void TRecentTables::Add(const std::string& path) {
  std::vector<std::string> paths = List();
  // Taking the path out first moves a known one instead of repeating it: adding B to A, B gives B,
  // A.
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  paths.insert(paths.begin(), path);
  if (static_cast<int>(paths.size()) > kMax) paths.resize(kMax);
  Store(paths);
}

void TRecentTables::Remove(const std::string& path) {
  std::vector<std::string> paths = List();
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  Store(paths);
}
