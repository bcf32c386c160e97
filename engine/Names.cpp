#include "Names.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>

#include "Bytes.h"

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Throws for a failure of ICU: running out of memory as std::bad_alloc, as
// everything else does; anything else (which valid text never meets) with
// ICU's name of it.
void ThrowIfFailed(UErrorCode status) {
  if (U_SUCCESS(status)) return;
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  throw std::runtime_error(std::string("names cannot be compared: ") + u_errorName(status));
}

// The result of one of ICU's string functions, write(dest, capacity,
// status) returning the length it needs: tried in a buffer that mostly
// fits, then once more in one of the length asked for.
template <typename Write>
std::u16string Written(std::size_t guess, const Write& write) {
  std::u16string out(std::max<std::size_t>(guess, 16), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = write(out.data(), static_cast<int32_t>(out.size()), status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = write(out.data(), static_cast<int32_t>(out.size()), status);
  }
  ThrowIfFailed(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u16string Nfd(const UNormalizer2* nfd, const std::u16string& text) {
  return Written(text.size() + text.size() / 2, [&](char16_t* dest, int32_t capacity, UErrorCode& status) {
    return unorm2_normalize(nfd, text.data(), static_cast<int32_t>(text.size()), dest, capacity, &status);
  });
}

// Appends the caseless form of valid UTF-8 text: NFD(CaseFold(NFD(text))),
// as UTF-8.
void AppendFolded(std::string_view text, std::string& out) {
  if (IsAscii(text)) {
    out += AsciiLower(text);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  ThrowIfFailed(status);
  const std::u16string utf16 = Written(text.size(), [&](char16_t* dest, int32_t capacity, UErrorCode& st) {
    int32_t length = 0;
    u_strFromUTF8(dest, capacity, &length, text.data(), static_cast<int32_t>(text.size()), &st);
    return length;
  });
  const std::u16string decomposed = Nfd(nfd, utf16);
  const std::u16string folded =
      Written(decomposed.size() + 8, [&](char16_t* dest, int32_t capacity, UErrorCode& st) {
        return u_strFoldCase(dest, capacity, decomposed.data(), static_cast<int32_t>(decomposed.size()),
                             U_FOLD_CASE_DEFAULT, &st);
      });
  const std::u16string key = Nfd(nfd, folded);
  // UTF-16 to UTF-8: at most three bytes a unit.
  const std::size_t at = out.size();
  out.resize(at + key.size() * 3);
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data() + at, static_cast<int32_t>(key.size() * 3), &length, key.data(),
              static_cast<int32_t>(key.size()), &status);
  ThrowIfFailed(status);
  out.resize(at + static_cast<std::size_t>(length));
}

// In a caseless form, a byte that is not valid UTF-8 follows this one,
// which valid UTF-8 never holds: the form reads back one way only.
constexpr char kRawByte = '\xFF';

// Texts longer than this are not folded: no name (at most 255 bytes) can be
// the same as one. Every code point folds to one or more, so such a text's
// caseless form would be at least a quarter as long, far longer than any
// name's. Kept as they are, behind a byte no other form starts with, they
// only match themselves, in memory that does not grow with folding, and
// within the lengths ICU counts in int32_t.
constexpr std::size_t kLongestFolded = std::size_t{1} << 20;
constexpr char kUnfolded = '\xFE';

}  // namespace

TNameFault CheckName(std::string_view name) {
  if (name.empty()) return TNameFault::Empty;
  if (TrimBlanksAndControls(name).size() != name.size()) return TNameFault::BlankAtEnd;
  if (name.size() > VEK_NAME_SIZE - 1) return TNameFault::TooLong;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return TNameFault::ControlCharacter;
  return TNameFault::None;
}

std::string FoldedName(std::string_view name) {
  if (name.size() > kLongestFolded) return kUnfolded + std::string(name);
  std::string out;
  out.reserve(name.size());
  std::size_t at = 0;
  while (at < name.size()) {
    // The valid UTF-8 from here, folded as one text.
    std::size_t end = at;
    while (end < name.size()) {
      const std::size_t length = Utf8SequenceLength(name.substr(end));
      if (length == 0) break;
      end += length;
    }
    if (end > at) AppendFolded(name.substr(at, end - at), out);
    // Then the byte that is not, as it is.
    if (end < name.size()) {
      out += kRawByte;
      out += name[end];
      ++end;
    }
    at = end;
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (a.size() > kLongestFolded || b.size() > kLongestFolded) return false;
  if (IsAscii(a) && IsAscii(b)) return EqualsIgnoringAsciiCase(a, b);
  return FoldedName(a) == FoldedName(b);
}

std::string_view NameOf(const char (&slot)[VEK_NAME_SIZE]) {
  const void* nul = std::memchr(slot, 0, VEK_NAME_SIZE);
  return std::string_view(slot, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - slot)
                                    : std::size_t{VEK_NAME_SIZE});
}

void WriteName(char (&slot)[VEK_NAME_SIZE], std::string_view name) {
  const std::size_t length = name.size() < VEK_NAME_SIZE - 1 ? name.size() : std::size_t{VEK_NAME_SIZE - 1};
  if (length > 0) std::memcpy(slot, name.data(), length);
  slot[length] = '\0';
}
