// The help texts of vektool and its subcommands.
#include <string>

#include "Commands.h"

namespace vektool {

namespace {

// The text for an empty command name. It lists the ten subcommands declared in Commands.h, so a
// new one needs a line here, a text of its own and a branch in HelpText. The compiler joins the
// adjacent literals into one string without adding anything between them, so each line has to end
// in its own \n.
const char kTool[] =
    "Usage: vektool COMMAND [ARGUMENTS]\n"
    "Works with VEK table files from the command line.\n"
    "\n"
    "Commands:\n"
    "  create FILE --field NAME:TYPE ... [--index NAME:FIELD[,FIELD...]] ...\n"
    "                    make a new table file\n"
    "  info FILE         its format version, record count, fields and indexes\n"
    "  show FILE         its records as aligned text\n"
    "  delete FILE --from POSITION [--count N]\n"
    "                    delete records at these positions, all or none\n"
    "  import FILE CSV   add the records of a CSV file, all or none\n"
    "  export FILE       write its records as CSV\n"
    "  count FILE        how many records satisfy the --where conditions\n"
    "  check FILE        check the file and every index order against the records\n"
    "  backup FILE COPY  write a copy of the table as it stands, also while in use\n"
    "  alter FILE --add-field NAME:TYPE | --drop-field NAME | --rename-field OLD=NEW |\n"
    "             --retype-field NAME:TYPE | --add-index NAME:FIELDS | --drop-index NAME ...\n"
    "                    change its fields and indexes, keeping its records\n"

    "\n"
    "Options:\n"
    "  --help            this text; COMMAND --help tells about one command\n"
    "  --version         the version\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n";

// Holds the list of type names, which the text of alter refers to with "TYPE as for create"; a
// change to the types is therefore described here for both. The long type texts contain blanks and
// parentheses and need quotes in a shell. The example describes a table of two fields with one
// index, ByName, whose only key field is Name.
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

// Info is described with no options, so the usage line and the list of what is printed are the
// whole text.
const char kInfo[] =
    "Usage: vektool info FILE\n"
    "Prints the table file's format version, its record count, its fields with their\n"
    "types and its indexes with their key fields.\n";

// The one full description of --where conditions; export and count point here, so a change to the
// operators starts in this text. By its rule on blanks, "Name ==x" is refused, while "Name = =x"
// compares with the value "=x". The example puts its conditions in single quotes because a shell
// would otherwise take the > for a redirection.
const char kShow[] =
    "Usage: vektool show FILE [--index NAME|N] [--where COND]... [--from POSITION] [--count N]\n"
    "Prints records as aligned text, one line each, under a line of field names. A char\n"
    "is printed as the character of its code, in UTF-8, as export writes it.\n"
    "\n"
    "  --index NAME|N   the order: an index by name or number; 0, the default, is the\n"
    "                   order in which the records were added\n"
    "  --where COND     only the records that satisfy the condition; may be given\n"
    "                   more than once, and all must hold (see below)\n"
    "  --from POSITION  the first record to print, from 1 (default 1)\n"
    "  --count N        how many records to print (default: all from POSITION on)\n"
    "\n"
    "A condition is \"FIELD OP VALUE\" or \"FIELD empty\": FIELD a field's name or number,\n"
    "OP one of = != < <= > >= ~ ^, or in words: contains (~), starts with (^), and\n"
    "is empty (empty). Any other run of = ! < > ~ ^ is refused, so a value that starts\n"
    "with one of them needs a blank before it. The value is read as Find reads it\n"
    "(numbers with \".\", also INF, -INF, NAN for single and double). Numbers compare as\n"
    "the indexes sort them (-0 equals 0, NAN after every number); strings byte by byte;\n"
    "~, ^ and empty apply to strings and chars. Any number of conditions may be given.\n"
    "\n"
    "Example: vektool show parts.vek --index ByName --where 'Name ^ Bo' --where 'Price >= 2.5'\n";

// Positions count from 1 and the range includes both ends: the example, --from 101 --count 100,
// names positions 101 to 200. By the rule on ranges, a table of 150 records would lose none of
// them, not the last 50. The default count also differs from show: leaving out --count means one
// record here, but all the remaining ones there.
const char kDelete[] =
    "Usage: vektool delete FILE [--index NAME|N] --from POSITION [--count N]\n"
    "Deletes the records at positions POSITION to POSITION + N - 1 of the order, all in one\n"
    "change: all of them or, on any error, none. Prints how many were deleted. Another\n"
    "program's change that ends within a few seconds is waited for, and the positions are\n"
    "those of the table it left; one that does not is said (the table is busy).\n"
    "\n"
    "  --index NAME|N   the order the positions count in: an index by name or number; 0,\n"
    "                   the default, is the order in which the records were added\n"
    "  --from POSITION  the first record to delete, from 1, as show numbers them\n"
    "  --count N        how many records to delete (default 1); a range that goes past the\n"
    "                   last record deletes nothing\n"
    "\n"
    "Example: vektool delete parts.vek --index ByName --from 101 --count 100\n";

// Describes the options that Import parses, so the two have to change together. The entry for
// "-=FIELD" is the kUnmapped case there, and the rule on --decimal-comma is the check that refuses
// a given comma. The figure of 20 listed errors is written out by hand, whereas the error message
// counts what it lists, so a new limit must be entered here too. In the second example '#' is
// quoted because a shell would otherwise start a comment at it, and --no-header makes the columns
// feed the fields in order.
const char kImport[] =
    "Usage: vektool import FILE CSV [--delimiter C] [--no-header] [--map COLUMN=FIELD] ...\n"
    "                      [--empty-as-zero] [--pad] [--comment C] [--encoding NAME]\n"
    "                      [--decimal-comma] [--no-quote]\n"
    "Adds the records of the CSV file (\"-\" for standard input) to the table, all of them or,\n"
    "on any error, none. The first line names the columns; they feed the fields of the\n"
    "same names (without regard to case). Numbers are written with \".\", booleans as\n"
    "true/false, yes/no, y/n, on/off or 1/0 (any case); NAN, INF and -INF are read for\n"
    "single and double. A file that changes while it is read imports nothing. Another\n"
    "program's change that ends within a few seconds is waited for; one that does not is\n"
    "said (the table is busy).\n"
    "\n"
    "  --delimiter C       the delimiter: , ; or tab; found from the file when not given\n"
    "                      (tab when tabs split every record, into more fields than commas\n"
    "                      or semicolons do)\n"
    "  --no-header         the first line is a record; columns feed the fields in order\n"
    "  --map COLUMN=FIELD  the column (a header name, without regard to case, or a number\n"
    "                      from 1) feeds the field (a name or a number); \"--map -=FIELD\"\n"
    "                      leaves the field at zero on purpose\n"
    "  --empty-as-zero     an empty number reads as 0, an empty boolean as false (else it\n"
    "                      is an error)\n"
    "  --pad               a row with fewer columns than the header reads the missing last\n"
    "                      ones as empty (else it is an error); with --no-header rows may\n"
    "                      be of any length, a column that a row lacks reading as empty\n"
    "  --decimal-comma     single and double numbers are written with a decimal comma (1,5);\n"
    "                      the delimiter is then ; or tab\n"
    "  --no-quote          quotes are part of the values and no value is quoted; without it\n"
    "                      tab-separated text is read so when its quotes open no value\n"
    "  --comment C         lines that start with the character C are skipped, and empty\n"
    "                      lines with them\n"
    "  --encoding NAME     the file's encoding: utf-8, windows-1252, latin-1 or utf-16 (with\n"
    "                      its byte-order mark); its text is stored as UTF-8. Without it a\n"
    "                      byte-order mark decides, else the text is stored as it is\n"
    "\n"
    "Errors name their line, column and field; all are counted, the first 20 listed.\n"
    "\n"
    "Example: vektool import parts.vek parts.csv --map Cost=Price\n"
    "         vektool import zones.vek /usr/share/zoneinfo/zone.tab --comment '#' --no-header --pad\n";

// The delimiter takes the same spellings as for import, since both commands use DelimiterNamed.
// Export also accepts --output for -o, and "-" as the target for standard output. The example
// relies on the default target: the CSV goes straight into the pipe, with no count of records
// mixed into it.
const char kExport[] =
    "Usage: vektool export FILE [--index NAME|N] [--where COND]... [-o CSV] [--delimiter C]\n"
    "Writes a header of field names and every record (with --where, every record that\n"
    "satisfies all the conditions, as for show) as CSV, in the order of the index\n"
    "(by default the order in which the records were added), to standard output or to\n"
    "the file CSV, which is replaced only once it is complete. Numbers are written so\n"
    "that they read back to the same value.\n"
    "\n"
    "Example: vektool export parts.vek --index ByName | head\n";

// Repeats the operators in brief and leaves their exact meaning to the text of show, so a new
// operator has to be added in both places. There is no --index, as the order of the records cannot
// change their number. The quotes in the example keep a shell from reading the < as a redirection.
const char kCount[] =
    "Usage: vektool count FILE [--where COND]...\n"
    "Prints how many records satisfy every condition (all of them without one).\n"
    "Conditions as for show: \"FIELD OP VALUE\" or \"FIELD empty\", OP one of\n"
    "= != < <= > >= ~ (contains) ^ (starts with), the last two also in words.\n"
    "\n"
    "Example: vektool count parts.vek --where 'Name ~ bolt' --where 'Price < 10'\n";

// Check takes exactly one file and no options. The three things named here are covered by a single
// VEKCheck call, and any fault it finds ends the command with a Failure instead of the "all is
// well" line.
const char kCheck[] =
    "Usage: vektool check FILE\n"
    "Checks the file's storage, every record against the field definitions, and every\n"
    "index order against the records. Exit status 0 only when all is well.\n";

// The promises here hang together: because the copy takes its name only when complete, a backup
// that fails leaves an earlier COPY as it was, even with --force. The text relies on check for
// what counts as damaged and names export as the way to get records out of a table that cannot be
// copied.
const char kBackup[] =
    "Usage: vektool backup FILE COPY [--force]\n"
    "Writes a copy of the table to COPY: its records as one committed state of the table,\n"
    "also while other programs read and change it. The copy is made under a hidden\n"
    "temporary name beside COPY and takes its name only once it is complete and on disk.\n"
    "The table and the copy are checked as check checks them: a damaged table is not\n"
    "copied (exit status 1, COPY left as it was; export reads what records it can).\n"
    "\n"
    "  --force   replace COPY if it exists\n";

// The order of the options matters, as the text says: --rename-field A=B --drop-field B removes
// the field that was called A, while the reverse order drops an existing B first and then gives
// its name to A. The example combines both kinds of change: adding ByCost alone would be made in
// place, but converting Id to int64 has the table written anew.
const char kAlter[] =
    "Usage: vektool alter FILE [--add-field NAME:TYPE] [--drop-field NAME]\n"
    "                         [--rename-field OLD=NEW] [--retype-field NAME:TYPE]\n"
    "                         [--add-index NAME:FIELD[,FIELD...]] [--drop-index NAME] ...\n"
    "Changes the table's fields and indexes and keeps its records. The options may be\n"
    "repeated; they are applied in the order given, each to the definitions as the ones\n"
    "before it left them. Names are compared without regard to case. No program may have\n"
    "the table open meanwhile.\n"
    "\n"
    "  --add-field NAME:TYPE    a new last field; every record gets zero, the empty\n"
    "                           string or false in it. TYPE as for create\n"
    "  --drop-field NAME        removes a field and its values; an index on it must be\n"
    "                           dropped too\n"
    "  --rename-field OLD=NEW   renames a field; its values and indexes stay\n"
    "  --retype-field NAME:TYPE converts every value of the field to the type: between\n"
    "                           integers when it fits, integer to single/double when\n"
    "                           exact, single/double to integer when integral, numbers\n"
    "                           to and from string, char to and from a string of one\n"
    "                           character, boolean to and from 0/1 and true/false\n"
    "  --add-index NAME:FIELDS  a new last index on these fields, in key order\n"
    "  --drop-index NAME        removes an index\n"
    "\n"
    "Only index changes and renames are made in place; other changes write the table anew\n"
    "beside it and put it in its place once complete. A value that does not convert stops\n"
    "the change, names its record and field, and leaves the file as it was. Progress is\n"
    "shown on standard error when it is a terminal.\n"
    "\n"
    "Example: vektool alter parts.vek --retype-field Id:int64 --add-index ByCost:Price,Id\n";

}  // namespace

// Compares names exactly, so "Show" is not found. The result points to a constant array that lasts
// as long as the program, and the caller must not free it.
const char* HelpText(const std::string& command) {
  // The empty name stands for the tool itself, so it gets the general text rather than the null of
  // an unknown name.
  if (command.empty()) return kTool;
  if (command == "create") return kCreate;
  if (command == "info") return kInfo;
  if (command == "show") return kShow;
  if (command == "delete") return kDelete;
  if (command == "import") return kImport;
  if (command == "export") return kExport;
  if (command == "check") return kCheck;
  if (command == "count") return kCount;
  if (command == "alter") return kAlter;
  if (command == "backup") return kBackup;
  // Null lets the caller tell an unknown subcommand from a known one, so the result has to be
  // tested before it is printed.
  return nullptr;
}

}  // namespace vektool
