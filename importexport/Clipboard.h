// Records on the clipboard: "&Copy records" puts the selected records there
// in the forms spreadsheets and word processors paste as cells, and "&Paste
// records" takes the clipboard's text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VekTypes.h"

class QMimeData;

// The records (each one value buffer per field, in field order) in the
// order given, each with a header line of the field names first and every
// value as the CSV export writes it (quoted where it holds the delimiter, a
// line break or a quote): as "text/plain" separated by tabs, as "text/csv"
// separated by commas, and as "text/html", a table with the names as header
// cells and the values escaped.
std::unique_ptr<QMimeData> RecordsMimeData(const TFieldDefBlock& fields,
                                           const std::vector<void* const*>& records);

// Whether the clipboard data offers text (asked of its formats only), and
// that text as bytes (UTF-8 when it came as characters); empty when it
// holds none.
bool HoldsText(const QMimeData* data);
std::string ClipboardText(const QMimeData* data);
