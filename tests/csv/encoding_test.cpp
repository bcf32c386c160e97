// Text encodings: their names, the guess from a text's start, and text in
// each encoding read as UTF-8 records, whole and in pieces of every size,
// with the faults of UTF-16 on their lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CsvEncoding.h"
#include "CsvReader.h"
#include "CsvTestSupport.h"

namespace {

using namespace std::string_literals;
using csvtest::ChunkedSource;
using vekcsv::Encoding;
using vekcsv::ErrorCode;

// Case does not matter, and the hyphen may be left out in the forms listed. For an unknown name
// the function returns false, and the expected encoding equals the value set before the call.
TEST(Encoding, NamesAsTheCommandLineTakesThem) {
  struct Case {
    const char* name;
    bool known;
    Encoding encoding;
  };
  const Case cases[] = {
      {"utf-8", true, Encoding::kUtf8},
      {"UTF8", true, Encoding::kUtf8},
      {"windows-1252", true, Encoding::kWindows1252},
      {"CP1252", true, Encoding::kWindows1252},
      {"latin-1", true, Encoding::kLatin1},
      {"ISO-8859-1", true, Encoding::kLatin1},
      {"latin1", true, Encoding::kLatin1},
      {"utf-16", true, Encoding::kUtf16},
      {"UTF16", true, Encoding::kUtf16},
      {"utf-32", false, Encoding::kUtf8},
      {"", false, Encoding::kUtf8},
      {"windows-1250", false, Encoding::kUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each name, so that no case passes on the result of the one before.
    Encoding encoding = Encoding::kUtf8;
    EXPECT_EQ(vekcsv::EncodingNamed(c.name, encoding), c.known);
    EXPECT_EQ(encoding, c.encoding);
  }
}

// The flag `whole` says whether the bytes are the entire text or only its beginning, which decides
// how a sequence cut at the end is judged.
TEST(Encoding, GuessedFromTheStartOfTheText) {
  struct Case {
    const char* label;
    std::string start;
    bool whole;
    Encoding encoding;
    bool mark;
    bool utf8;
  };
  // The bytes E2 82 begin a three-byte character: at the end of a mere start they still count as
  // UTF-8, at the end of the whole text they do not. E2 41 fails either way, since 41 cannot
  // continue a sequence. The marks stand in literals of their own because a hex escape would take
  // a following "a" as one more digit, and the s suffix keeps the zero bytes.
  const Case cases[] = {
      {"ASCII", "a,b\n1,2\n", true, Encoding::kUtf8, false, true},
      {"UTF-8", "Jos\xC3\xA9,M\xC3\xBCnchen\n", true, Encoding::kUtf8, false, true},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF"
       "a\n",
       true, Encoding::kUtf8, true, true},
      {"UTF-16LE mark",
       "\xFF\xFE"
       "a\0"s,
       true, Encoding::kUtf16, true, true},
      {"UTF-16BE mark", "\xFE\xFF\0a"s, true, Encoding::kUtf16, true, true},
      {"Latin-1 bytes", "Jos\xE9,M\xFCnchen\n", true, Encoding::kWindows1252, false, false},
      {"a lone continuation byte", "a\x80\n", true, Encoding::kWindows1252, false, false},
      {"a UTF-8 sequence cut by the end of a start", "abc\xE2\x82", false, Encoding::kUtf8, false, true},
      {"the same sequence ending the whole text", "abc\xE2\x82", true, Encoding::kWindows1252, false, false},
      {"a cut sequence that could never be UTF-8", "abc\xE2\x41", false, Encoding::kWindows1252, false,
       false},
      {"empty", "", true, Encoding::kUtf8, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const vekcsv::EncodingGuess guess = vekcsv::GuessEncoding(c.start, c.whole);
    EXPECT_EQ(guess.encoding, c.encoding);
    EXPECT_EQ(guess.byteOrderMark, c.mark);
    // Not the same as the encoding being UTF-8: the rows with a UTF-16 mark expect true as well,
    // and only those guessed as Windows-1252 expect false.
    EXPECT_EQ(guess.utf8, c.utf8);
  }
}

// Each encoding read into records: the same records whatever the size of
// the reads, so a character or a surrogate pair split between two reads is
// read whole.
TEST(Encoding, TextIsReadAsUtf8) {
  struct Case {
    const char* label;
    Encoding encoding;
    std::string input;
    std::vector<std::string> records;  // as csvtest::Describe gives them
    std::string fault;                 // the reader's message; empty for none
  };
  const Case cases[] = {
      {"Windows-1252",
       Encoding::kWindows1252,
       "Jos\xE9,\x80\x99\x9F\nM\xFCnchen,\xA0\xFF\n",
       {"1:[Jos\\xC3\\xA9][\\xE2\\x82\\xAC\\xE2\\x84\\xA2\\xC5\\xB8]",
        "2:[M\\xC3\\xBCnchen][\\xC2\\xA0\\xC3\\xBF]"},
       ""},
      {"Windows-1252: an undefined byte keeps its code",
       Encoding::kWindows1252,
       "\x81,\x8D\n",
       {"1:[\\xC2\\x81][\\xC2\\x8D]"},
       ""},
      {"Latin-1", Encoding::kLatin1, "Jos\xE9,\x80\n", {"1:[Jos\\xC3\\xA9][\\xC2\\x80]"}, ""},
      {"UTF-8 is kept as it is", Encoding::kUtf8, "Jos\xE9,\xC3\xA9\n", {"1:[Jos\\xE9][\\xC3\\xA9]"}, ""},
      {"UTF-16LE",
       Encoding::kUtf16,
       "\xFF\xFE"
       "a\0,\0\xE9\0\n\0\"\0x\0\"\0"s,
       {"1:[a][\\xC3\\xA9]", "2:q[x]"},
       ""},
      {"UTF-16BE", Encoding::kUtf16, "\xFE\xFF\0a\0,\x20\xAC\0\n"s, {"1:[a][\\xE2\\x82\\xAC]"}, ""},
      {"UTF-16 surrogate pair",
       Encoding::kUtf16,
       "\xFF\xFE\x3D\xD8\x00\xDE\n\0"s,
       {"1:[\\xF0\\x9F\\x98\\x80]"},
       ""},
      {"UTF-16 without a mark",
       Encoding::kUtf16,
       "a\0\n\0"s,
       {},
       "line 1: UTF-16 text must begin with a byte-order mark (FF FE or FE FF)"},
      {"UTF-16 lone low surrogate on line 2",
       Encoding::kUtf16,
       "\xFF\xFE"
       "a\0\n\0\x00\xDC\n\0"s,
       {"1:[a]"},
       "line 2: the UTF-16 text has a lone surrogate (DC00)"},
      {"UTF-16 high surrogate at the end",
       Encoding::kUtf16,
       "\xFF\xFE"
       "a\0\n\0\x3D\xD8"s,
       {"1:[a]"},
       "line 2: the UTF-16 text has a lone surrogate (D83D)"},
      {"UTF-16 odd last byte",
       Encoding::kUtf16,
       "\xFF\xFE"
       "a\0\n\0b"s,
       {"1:[a]"},
       "line 2: the UTF-16 text ends in the middle of a character (an odd number of bytes)"},
      {"UTF-16 mark only", Encoding::kUtf16, "\xFF\xFE", {}, ""},
      {"UTF-16 empty", Encoding::kUtf16, "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One byte at a time splits every UTF-16 unit; two keeps the units whole but splits a
    // surrogate pair; three puts the boundaries now inside a unit, now between two. The last size
    // is larger than any input here, so one read gives it all.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 20}) {
      SCOPED_TRACE("pieces of " + std::to_string(chunk));
      vekcsv::ReaderOptions options;
      options.encoding = c.encoding;
      // The source remembers how far it has been read, so each size needs a new source and a new
      // reader.
      vekcsv::Reader reader(ChunkedSource(c.input, chunk), options);
      vekcsv::Record record;
      std::vector<std::string> records;
      while (reader.Next(record)) records.push_back(csvtest::Describe(record));
      // Compared for faulty input too: records completed before the fault must still be delivered.
      EXPECT_EQ(records, c.records);
      EXPECT_EQ(reader.LastError().message, c.fault);
      EXPECT_EQ(reader.LastError().code, c.fault.empty() ? ErrorCode::kNone : ErrorCode::kBadEncoding);
      if (c.fault.empty()) {
        // Counts the bytes of the source, not of the UTF-8 made from them: E9 in Windows-1252
        // counts once though it becomes two bytes, and an input of only a UTF-16 mark counts 2.
        // Checked only where the text was read to its end.
        EXPECT_EQ(reader.InputBytes(), c.input.size());
      }
    }
  }
}

}  // namespace
