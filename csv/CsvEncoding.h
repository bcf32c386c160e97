// The text encodings a CSV input may come in, and their conversion to the
// UTF-8 that tables hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vekcsv {

enum class Encoding {
  kUtf8,         // bytes as they are (a byte-order mark skipped); never checked or converted
  kWindows1252,  // one byte a character; 80..9F the typographic characters of that code page
  kLatin1,       // ISO-8859-1: byte N is U+00NN
  kUtf16,        // two bytes a unit, little- or big-endian as the byte-order mark at the start says
};

// The encoding for people: "UTF-8", "Windows-1252", "Latin-1", "UTF-16".
const char* EncodingName(Encoding encoding);

// The encoding a name stands for, without regard to case: utf-8 or utf8;
// windows-1252 or cp1252; latin-1, latin1, iso-8859-1 or iso8859-1; utf-16
// or utf16. False for any other name.
bool EncodingNamed(std::string_view name, Encoding& encoding);

// True when `bytes` are valid UTF-8. When `whole` is false they are the
// start of a longer text, and a sequence cut at their end counts as valid.
bool IsUtf8(std::string_view bytes, bool whole);

// What the start of a text says about its encoding.
struct EncodingGuess {
  Encoding encoding = Encoding::kUtf8;
  bool byteOrderMark = false;  // a mark at the start said which (UTF-8 or UTF-16)
  bool utf8 = true;            // without a mark: the bytes looked at are valid UTF-8
};

// Guesses the encoding from the start of a text (`whole`: it is all of
// it): a UTF-16 byte-order mark (FF FE or FE FF) says UTF-16 and a UTF-8 one
// (EF BB BF) UTF-8; otherwise valid UTF-8 is UTF-8, and anything else is
// taken for Windows-1252, the usual encoding of such files.
EncodingGuess GuessEncoding(std::string_view start, bool whole);

// Converts text in an encoding other than UTF-8 to UTF-8, piece by piece.
// UTF-16 must begin with its byte-order mark, which is not converted; a
// lone surrogate and an odd last byte are faults. The single-byte
// encodings have no faults.
class Decoder {
 public:
  explicit Decoder(Encoding encoding) : encoding_(encoding) {}

  // Appends the UTF-8 of `bytes` to `out`; `last` says that no bytes follow.
  // A unit cut at the end of `bytes` waits for the next piece. False at a
  // fault, with everything before it converted and Reason() saying what it
  // is; no further call converts anything.
  bool Convert(std::string_view bytes, bool last, std::string& out);

  const std::string& Reason() const { return reason_; }

 private:
  bool Fail(std::string reason);
  void AppendUnit(uint32_t unit, std::string& out);

  Encoding encoding_;
  bool started_ = false;    // UTF-16: the byte-order mark has been read
  bool bigEndian_ = false;  // UTF-16: the mark said big-endian
  std::string carry_;       // UTF-16: bytes of a unit not yet complete
  uint32_t highSurrogate_ = 0;
  std::string reason_;
};

}  // namespace vekcsv
