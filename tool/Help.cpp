// The help texts of vektool and its subcommands.
#include <string>

#include "Commands.h"

namespace vektool {

namespace {

const char kTool[] =
    "Usage: vektool COMMAND [ARGUMENTS]\n"
    "Works with VEK table files from the command line.\n"
    "\n"
    "Commands:\n"
    "  create FILE --field NAME:TYPE ... [--index NAME:FIELD[,FIELD...]] ...\n"
    "                    make a new table file\n"
    "  info FILE         its fields, indexes and record count\n"
    "  show FILE         its records as aligned text\n"

    "\n"
    "Options:\n"
    "  --help            this text; COMMAND --help tells about one command\n"
    "  --version         the version\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n";

const char kCreate[] =
    "Usage: vektool create FILE --field NAME:TYPE ... [--index NAME:FIELD[,FIELD...]] ... [--force]\n"
    "Makes a new, empty table file.\n"
    "\n"
    "  --field NAME:TYPE   a field, in table order (at least one, at most 255). TYPE is one of\n"
    "                      string, char, short, long, int64, byte, word, longword, uint64,\n"
    "                      single, double, boolean, or its text in the program's type list\n"
    "                      (\"short(16-bit) integer\", ...)\n"
    "  --index NAME:FIELDS an index ordering the records by these fields (names or numbers,\n"
    "                      separated by commas), in key order\n"
    "  --force             replace FILE when it exists\n"
    "\n"
    "Example: vektool create parts.vek --field Id:long --field Name:string --index ByName:Name\n";

const char kInfo[] =
    "Usage: vektool info FILE\n"
    "Prints the table's record count, its fields with their types and its indexes with\n"
    "their key fields.\n";

const char kShow[] =
    "Usage: vektool show FILE [--index NAME|N] [--from POSITION] [--count N]\n"
    "Prints records as aligned text, one line each, under a line of field names.\n"
    "\n"
    "  --index NAME|N   the order: an index by name or number; 0, the default, is the\n"
    "                   order in which the records were added\n"
    "  --from POSITION  the first record to print, from 1 (default 1)\n"
    "  --count N        how many records to print (default: all from POSITION on)\n";

}  // namespace

const char* HelpText(const std::string& command) {
  if (command.empty()) return kTool;
  if (command == "create") return kCreate;
  if (command == "info") return kInfo;
  if (command == "show") return kShow;
  return nullptr;
}

}  // namespace vektool
