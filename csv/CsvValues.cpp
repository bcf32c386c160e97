#include "CsvValues.h"

#include <algorithm>

#include "Bytes.h"
#include "FieldKinds.h"
#include "ValueCodec.h"

namespace vekcsv {

namespace {

bool IsFloat(TFieldKind kind) { return kind == fkSingle || kind == fkDouble; }

}  // namespace

bool ReadValue(TFieldKind kind, std::string_view text, const ValueOptions& options, void*& buffer,
               std::string& reason) {
  const TReadOptions reading{TTextRule::Csv, '.', options.emptyNumbersAsZero};
  if (options.decimalSeparator != ',' || !IsFloat(kind))
    return ReadValueText(kind, text, reading, buffer, &reason);
  // A decimal comma: the text read with its comma as the point. A point is
  // then no separator, and the reason quotes the text as it stands.
  if (text.find('.') != std::string_view::npos) {
    reason =
        QuotedBytes(text) + " is not " + FieldKindWithArticle(kind) + " (the decimal separator is a comma)";
    return false;
  }
  std::string pointed(text);
  std::replace(pointed.begin(), pointed.end(), ',', '.');
  if (ReadValueText(kind, pointed, reading, buffer, &reason)) return true;
  const std::string quoted = QuotedBytes(pointed);
  if (reason.compare(0, quoted.size(), quoted) == 0) reason.replace(0, quoted.size(), QuotedBytes(text));
  return false;
}

bool ReadsWithDecimalComma(TFieldKind kind, std::string_view text) {
  if (!IsFloat(kind) || text.find(',') == std::string_view::npos) return false;
  double storage = 0;  // room for a single or a double; never reallocated
  void* buffer = &storage;
  std::string reason;
  return ReadValue(kind, text, ValueOptions{false, ','}, buffer, reason);
}

}  // namespace vekcsv
