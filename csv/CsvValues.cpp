#include "CsvValues.h"

#include "ValueCodec.h"

namespace vekcsv {

bool ReadValue(TFieldKind kind, std::string_view text, const ValueOptions& options, void*& buffer,
               std::string& reason) {
  return ReadValueText(kind, text, {TTextRule::Csv, '.', options.empty_numbers_as_zero}, buffer, &reason);
}

}  // namespace vekcsv
