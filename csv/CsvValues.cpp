/*
 * Passes a field's text to the value codec under its CSV rule, with "." as decimal separator.
 */
#include "CsvValues.h"

#include "ValueCodec.h"

namespace vekcsv {

bool ReadValue(TFieldKind kind, std::string_view text, const ValueOptions& options, void*& buffer,
               std::string& reason) {
  return ReadValueText(kind, text, {TTextRule::Csv, '.', options.emptyNumbersAsZero}, buffer, &reason);
}

}  // namespace vekcsv
