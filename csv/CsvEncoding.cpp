/*
 * Converts CSV input to UTF-8 and judges from its first bytes which encoding it is in.
 * GuessEncoding looks for a byte-order mark and otherwise asks IsUtf8, while a Decoder converts
 * piece by piece and appends to the caller's string. Only UTF-16 carries state from one Convert
 * call to the next: the mark's byte order, an odd byte and a pending high surrogate. Pieces must
 * therefore come in text order, and the final one must be flagged as last, or a text cut short
 * goes unreported.
 */
#include "CsvEncoding.h"

#include <cstdio>

#include "Bytes.h"
#include "CsvText.h"

namespace vekcsv {

namespace {

// The characters of Windows-1252 for the bytes 80..9F. The five bytes the
// code page leaves undefined keep the code of the byte, as Latin-1 has it.
constexpr uint16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The lead byte says how many bytes follow, and each of those carries six bits. U+20AC takes
// three: E0|2, 80|02 and 80|2C, giving E2 82 AC. Surrogates are not checked for here, so UTF-16
// callers must pair them first.
void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The mask keeps the text to four digits, which with the terminator fit the buffer.
std::string Hex4(uint32_t unit) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(unit & 0xFFFF));
  return text;
}

bool NameIs(std::string_view name, std::initializer_list<std::string_view> spellings) {
  for (std::string_view spelling : spellings)
    if (EqualsIgnoringAsciiCase(name, spelling)) return true;
  return false;
}

}  // namespace

const char* EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8: return "UTF-8";
    case Encoding::kWindows1252: return "Windows-1252";
    case Encoding::kLatin1: return "Latin-1";
    case Encoding::kUtf16: return "UTF-16";
  }
  return "";
}

bool EncodingNamed(std::string_view name, Encoding& encoding) {
  if (NameIs(name, {"utf-8", "utf8"}))
    encoding = Encoding::kUtf8;
  else if (NameIs(name, {"windows-1252", "cp1252"}))
    encoding = Encoding::kWindows1252;
  else if (NameIs(name, {"latin-1", "latin1", "iso-8859-1", "iso8859-1"}))
    encoding = Encoding::kLatin1;
  else if (NameIs(name, {"utf-16", "utf16"}))
    encoding = Encoding::kUtf16;
  else
    return false;
  return true;
}

// Steps from one sequence to the next, taking a length of 0 as no valid sequence at that place.
// Empty input is valid.
bool IsUtf8(std::string_view bytes, bool whole) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII a word at a time would be faster; a byte at a time is fast
    // enough for the sizes looked at.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes.substr(i));
    if (length == 0) {
      // A sequence cut by the end of a partial text is not a fault of it.
      if (!whole && bytes.size() - i < 4 &&
          Utf8SequenceLength(std::string(bytes.substr(i)) + "\x80\x80\x80") != 0)
        return true;
      return false;
    }
    i += length;
  }
  return true;
}

EncodingGuess GuessEncoding(std::string_view start, bool whole) {
  EncodingGuess guess;
  // Marks are tested before validity because FF and FE never occur in UTF-8: a marked UTF-16 text
  // would otherwise be taken for Windows-1252. An empty start keeps the defaults, UTF-8 without a
  // mark.
  if (start.size() >= 2 &&
      ((start[0] == '\xFF' && start[1] == '\xFE') || (start[0] == '\xFE' && start[1] == '\xFF'))) {
    guess.encoding = Encoding::kUtf16;
    guess.byteOrderMark = true;
  } else if (start.substr(0, 3) == "\xEF\xBB\xBF") {
    guess.byteOrderMark = true;
  } else if (!IsUtf8(start, whole)) {
    guess.encoding = Encoding::kWindows1252;
    guess.utf8 = false;
  }
  return guess;
}

// A non-empty reason_ is also the flag by which Convert refuses further work, so the reason given
// must never be empty. Returning false lets callers fail in one statement.
bool Decoder::Fail(std::string reason) {
  reason_ = std::move(reason);
  return false;
}

void Decoder::AppendUnit(uint32_t unit, std::string& out) { AppendUtf8(unit, out); }

bool Decoder::Convert(std::string_view bytes, bool last, std::string& out) {
  if (!reason_.empty()) return false;
  switch (encoding_) {
    case Encoding::kUtf8: out.append(bytes); return true;
    case Encoding::kLatin1:
      for (char c : bytes) AppendUtf8(static_cast<unsigned char>(c), out);
      return true;
    case Encoding::kWindows1252:
      for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Only 80..9F differ from Latin-1: byte 80 becomes U+20AC through the table, while E9
        // stays U+00E9.
        AppendUtf8(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte, out);
      }
      return true;
    case Encoding::kUtf16: break;
  }
  std::size_t at = 0;
  // Takes the carried byte before the new ones, so a unit split between two pieces is joined in
  // the right order. The loop makes sure of two bytes before calling, which is why it ignores the
  // results.
  const auto next = [&](uint8_t& byte) {
    if (!carry_.empty()) {
      byte = static_cast<uint8_t>(carry_.front());
      carry_.erase(0, 1);
      return true;
    }
    if (at == bytes.size()) return false;
    byte = static_cast<uint8_t>(bytes[at++]);
    return true;
  };
  for (;;) {
    const std::size_t left = carry_.size() + (bytes.size() - at);
    if (left < 2) {
      // With the mark already read, the piece 41 00 42 converts "A" and keeps 42; a next piece of
      // 00 completes "B". If the byte is already in carry_ and the new piece is empty, it just
      // stays there.
      if (left == 1 && carry_.empty()) carry_.assign(1, bytes[at++]);
      break;
    }
    uint8_t first = 0, second = 0;
    next(first);
    next(second);
    // Only the first unit is tried as a mark; a later FEFF is converted like any other character.
    // An empty text never gets this far, so its missing mark is no fault.
    if (!started_) {
      started_ = true;
      if (first == 0xFF && second == 0xFE) continue;
      if (first == 0xFE && second == 0xFF) {
        bigEndian_ = true;
        continue;
      }
      return Fail("UTF-16 text must begin with a byte-order mark (FF FE or FE FF)");
    }
    const uint32_t unit = bigEndian_ ? (uint32_t{first} << 8 | second) : (uint32_t{second} << 8 | first);
    // A high surrogate must be followed directly by a low one, even when that comes in the next
    // call. D83D then DE00 gives 10000 + (3D << 10) + 200 = U+1F600. Zero can mean "none pending"
    // because surrogates start at D800.
    if (highSurrogate_ != 0) {
      if (unit < 0xDC00 || unit > 0xDFFF)
        return Fail("the UTF-16 text has a lone surrogate (" + Hex4(highSurrogate_) + ")");
      AppendUnit(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00), out);
      highSurrogate_ = 0;
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return Fail("the UTF-16 text has a lone surrogate (" + Hex4(unit) + ")");
    } else {
      AppendUnit(unit, out);
    }
  }
  // Leftovers are faults only now; before the last piece they may still be completed.
  if (last) {
    if (!carry_.empty())
      return Fail("the UTF-16 text ends in the middle of a character (an odd number of bytes)");
    if (highSurrogate_ != 0)
      return Fail("the UTF-16 text has a lone surrogate (" + Hex4(highSurrogate_) + ")");
  }
  return true;
}

}  // namespace vekcsv
