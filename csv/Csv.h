// The CSV library: table files to and from CSV text, shared by the
// program's import and export commands and the command-line tool. Plain
// C++ over the engine's interface, no Qt.
//
//   CsvTypes.h   the delimiter, the line end and the error report
//   CsvEncoding.h  text encodings converted to UTF-8
//   CsvIo.h      byte sources and sinks: strings, streams, file descriptors
//   CsvFile.h    a CSV file opened once, read again and proved unchanged
//   CsvReader.h  reading records one at a time; detecting the delimiter
//   CsvWriter.h  writing records, quoted where needed
//   CsvValues.h  a field's text as a value of a field type
//   CsvExport.h  an open table to CSV, into a sink or a file
//   CsvImport.h  CSV into an open table, all records or none
#pragma once

#include "CsvEncoding.h"
#include "CsvExport.h"
#include "CsvFile.h"
#include "CsvImport.h"
#include "CsvIo.h"
#include "CsvReader.h"
#include "CsvTypes.h"
#include "CsvValues.h"
#include "CsvWriter.h"
