// The main window's RefreshPage on a large table: the whole handler, from
// reading the page box to setting the caption, for pages at random
// positions of an order in use, on Qt's offscreen platform.
//
//   refreshpage_bench [--records N] [--dir DIR] [--keep] [--pages K] [--index I]
//
// The table file (built once by refreshpage_bench_table through the
// engine's bulk path, in a child process) is opened through the open-table
// command; the engine used here is libvek.so alone.

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "Bytes.h"
#include "Dialogs.h"
#include "FieldKinds.h"
#include "Locale.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "uMain.h"

namespace {

using bench::Clock;
using bench::Ms;
using bench::Percentile;

// Builds the table with `records` records at path, in a child process.
int BuildTable(const std::string& path, int64_t records) {
  return bench::RunProgram(REFRESHPAGE_BENCH_TABLE, REFRESHPAGE_BENCH_TABLE, {path, std::to_string(records)});
}

}  // namespace

int main(int argc, char** argv) {
  bench::TableOptions options;
  int pages = 500;
  int index = 1;
  bench::BenchArgs args(argc, argv);
  while (args.Next()) {
    if (options.Take(args))
      continue;
    else if (args.Is("--pages", 1))
      pages = static_cast<int>(args.Number());
    else if (args.Is("--index", 1))
      index = static_cast<int>(args.Number());
    else {
      std::fprintf(stderr,
                   "usage: refreshpage_bench [--records N] [--dir DIR] [--keep] [--pages K] [--index I]\n");
      return 2;
    }
  }
  const int64_t records = options.records;
  const std::string& dir = options.dir;
  const bool keep = options.keep;
  if (records < 1 || pages < 1 || index < 0 || index > 2) {
    std::fprintf(stderr, "refreshpage_bench: records and pages from 1, index 0..2\n");
    return 2;
  }
  const std::string path = dir + "/refreshpage_bench-" + std::to_string(records) + ".vek";
  if (!QFile::exists(QString::fromStdString(path)) && BuildTable(path, records) != 0) {
    std::fprintf(stderr, "refreshpage_bench: building %s failed\n", path.c_str());
    return 1;
  }

  // Before any widget, and before the child above: a fork after Qt's
  // threads have started is not safe.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The main window keeps settings (recent tables, its geometry): in a
  // folder of this run, not in the user's.
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
  QApplication app(argc, argv);
  UseUserDecimalSeparator();

  int rc = 0;
  {
    DialogScript script;  // answers the open dialog; collects messages
    TFrmMain frm;
    frm.show();
    QApplication::processEvents();

    script.AnswerFile(QString::fromStdString(path));
    const auto openStart = Clock::now();
    frm.Opentable1Click();
    const double openMs = Ms(Clock::now() - openStart);
    auto* box = frm.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* list = frm.findChild<QTableWidget*>(QStringLiteral("ListView1"));
    if (!frm.Table().IsOpen() || !box || !list) {
      std::fprintf(stderr, "refreshpage_bench: opening %s failed\n", path.c_str());
      return 1;
    }
    const int64_t count = frm.Table().RecordCount();
    const int64_t lastPage = (count + 99) / 100;

    // Put the order in use: its first deep page loads it.
    frm.Table().SetCurIndex(index);
    std::mt19937_64 rng(7);
    box->setText(QString::number(lastPage / 2 + 1));
    const auto warmStart = Clock::now();
    frm.RefreshPage();
    const double warmMs = Ms(Clock::now() - warmStart);
    QApplication::processEvents();

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i) {
      const int64_t page = static_cast<int64_t>(rng() % static_cast<uint64_t>(lastPage)) + 1;
      box->setText(QString::number(page));
      const auto start = Clock::now();
      frm.RefreshPage();
      times.push_back(Ms(Clock::now() - start));
      // Painting happens afterwards in the event loop, outside the handler.
      QApplication::processEvents();
      if (frm.Table().CurPage() != page ||
          list->rowCount() != static_cast<int>(std::min<int64_t>(100, count - (page - 1) * 100))) {
        std::fprintf(stderr, "refreshpage_bench: page %lld was not shown\n", static_cast<long long>(page));
        rc = 1;
        break;
      }
    }
    // "&Find..." from its dialog's OK to the record selected on its page:
    // the key of a record at a random position, typed as the dialog would
    // store it.
    std::vector<double> finds;
    TTableRec* table = frm.Table().CurTable();
    const TFieldDefBlock& fields = frm.Table().FieldDefs();
    for (int i = 0; rc == 0 && i < pages; ++i) {
      const auto position = static_cast<int32_t>(rng() % static_cast<uint64_t>(count)) + 1;
      if (!VEKGet(table, index, position, table->ReadBuffers, 0)) {
        rc = 1;
        break;
      }
      for (int f = 0; f < fields.Count; ++f)
        ParseFieldValue(fields.Fields[f].Kind, FormatFieldValue(fields.Fields[f].Kind, table->ReadBuffers[f]),
                        frm.Table().FindValues()[f]);
      frm.Table().FindNumber() = position;
      const auto start = Clock::now();
      frm.ShowFound();
      finds.push_back(Ms(Clock::now() - start));
      QApplication::processEvents();
      if (list->selectionModel()->selectedRows().size() != 1) {
        std::fprintf(stderr, "refreshpage_bench: the record at %d was not found\n", position);
        rc = 1;
      }
    }
    if (!script.Messages().isEmpty()) {
      std::fprintf(stderr, "refreshpage_bench: unexpected message: %s\n",
                   script.Messages().front().toLocal8Bit().constData());
      rc = 1;
    }
    if (rc == 0) {
      std::printf("table: %lld records, %d fields; order %d\n", static_cast<long long>(count),
                  frm.Table().FieldDefs().Count, index);
      std::printf("open table (first page of order 0): %.2f ms\n", openMs);
      std::printf("first page of order %d (loads the order): %.1f ms\n", index, warmMs);
      std::printf("RefreshPage at a random page, %d pages: median %.3f ms, p90 %.3f ms, max %.3f ms\n", pages,
                  Percentile(times, 0.5), Percentile(times, 0.9), Percentile(times, 1.0));
      std::printf(
          "find, from OK to the record selected on its page, %d finds: median %.3f ms, p90 %.3f ms, "
          "max %.3f ms\n",
          pages, Percentile(finds, 0.5), Percentile(finds, 0.9), Percentile(finds, 1.0));
    }
    frm.Closetable1Click();
  }
  if (!keep) QFile::remove(QString::fromStdString(path));
  return rc;
}
