// The table files opened last, most recent first, kept in the program's
// settings (QSettings: ~/.config/VEKDemo/VEKDemo.conf) across runs. Paths
// are kept as the bytes the engine was given.
#pragma once

#include <string>
#include <vector>

class TRecentTables {
 public:
  static constexpr int kMax = 8;

  // The list as the settings hold it now.
  static std::vector<std::string> List();
  // Puts the path first; the oldest beyond kMax go.
  static void Add(const std::string& path);
  static void Remove(const std::string& path);
};
