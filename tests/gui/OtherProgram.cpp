// Another program that changes a table file while a window has it open, for
// the tests of the window beside other programs. One command a run:
//   vek_other_program FILE put INDEX POSITION VALUE...
//       the record at POSITION of order INDEX becomes VALUE... (one text a
//       field, as ParseFieldValue reads them; "true" or "false")
//   vek_other_program FILE delete INDEX POSITION
//   vek_other_program FILE hold SECONDS
//       holds the right to write the table (a batch that changes nothing)
//       for SECONDS; writes "holding" on standard output once it holds it
// Exit status 0 when done, 1 with the engine's reason on standard error, 2
// for a wrong command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "FieldKinds.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "uVek.h"

namespace {

int Refused(const char* what) {
  std::fprintf(stderr, "vek_other_program: %s: %s\n", what, VEKLastError());
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vek_other_program FILE put INDEX POSITION VALUE... | delete INDEX POSITION | "
               "hold SECONDS\n");
  return 2;
}

int Put(TTableRec* table, int argc, char** argv) {
  const TFieldDefBlock& fields = *table->FieldDefs;
  if (argc != 5 + fields.Count) return Usage();
  TValueBuffers values(fields);
  for (int f = 0; f < fields.Count; ++f) {
    const std::string text = argv[5 + f];
    if (fields.Fields[f].Kind == fkBoolean) {
      *static_cast<uint8_t*>(values[f]) = text == "true" ? 1 : 0;
    } else if (!ParseFieldValue(fields.Fields[f].Kind, text, values[f])) {
      std::fprintf(stderr, "vek_other_program: '%s' is no value of field %d\n", text.c_str(), f + 1);
      return 2;
    }
  }
  if (!VEKPut(table, std::atoi(argv[3]), std::atoi(argv[4]), values.Data())) return Refused("put");
  return 0;
}

int Hold(TTableRec* table, int seconds) {
  if (!VEKBeginBatch(table)) return Refused("hold");
  std::printf("holding\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  VEKEndBatch(table, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  TTableRec* table = VEKOpen(argv[1]);
  if (!table) return Refused(argv[1]);
  const std::string command = argv[2];
  int status = 2;
  if (command == "put" && argc >= 5) {
    status = Put(table, argc, argv);
  } else if (command == "delete" && argc == 5) {
    status = VEKDel(table, std::atoi(argv[3]), std::atoi(argv[4])) ? 0 : Refused("delete");
  } else if (command == "hold" && argc == 4) {
    status = Hold(table, std::atoi(argv[3]));
  } else {
    status = Usage();
  }
  VEKClose(table);
  return status;
}
