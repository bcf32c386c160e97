// Pairs of names, each with whether the two are the same name without
// regard to case: the table that the name rule's own test and the tests of
// everything that compares names (the engine, vektool, the CSV header, the
// dialogs) run through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "Names.h"

namespace nametest {

struct NamePair {
  const char* label;
  std::string a;
  std::string b;
  bool same;
};

inline const std::vector<NamePair>& NamePairs() {
  static const std::vector<NamePair> pairs = {
      {"ASCII", "Name", "nAME", true},
      {"ASCII, one letter more", "Name", "Names", false},
      {"ASCII signs are not letters", "a-1", "A_1", false},
      {"Latin-1", "\xC3\x84pfel", "\xC3\xA4PFEL", true},                  // Äpfel, äPFEL
      {"Latin-1 signs", "\xC3\x97", "\xC3\xB7", false},                  // ×, ÷
      {"y with diaeresis, its capital beyond Latin-1", "\xC5\xB8", "\xC3\xBF", true},  // Ÿ, ÿ
      {"Latin Extended-A", "\xC4\xB9", "\xC4\xBA", true},                // Ĺ, ĺ
      {"titlecase digraph", "\xC7\x85", "\xC7\x86", true},               // ǅ, ǆ
      {"sharp s and SS", "Gr\xC3\xB6\xC3\x9F" "e", "GR\xC3\x96SSE", true},  // Größe, GRÖSSE
      {"sharp s and ss", "Stra\xC3\x9F" "e", "strasse", true},           // Straße
      {"capital sharp s and ss", "\xE1\xBA\x9E", "ss", true},            // ẞ
      {"sharp s is not one s", "\xC3\x9F", "s", false},
      {"Greek", "\xCE\xA3", "\xCF\x83", true},                           // Σ, σ
      {"final sigma and sigma", "\xCF\x82", "\xCF\x83", true},           // ς, σ
      {"final sigma and capital sigma", "\xCF\x82", "\xCE\xA3", true},   // ς, Σ
      {"Cyrillic", "\xD0\x96", "\xD0\xB6", true},                        // Ж, ж
      {"Cyrillic io", "\xD0\x81", "\xD1\x91", true},                     // Ё, ё
      {"long s and s", "\xC5\xBF", "s", true},                           // ſ
      {"long s and S", "\xC5\xBF" "ize", "SIZE", true},
      {"Kelvin sign and k", "\xE2\x84\xAA", "k", true},                  // K
      {"Ohm sign and omega", "\xE2\x84\xA6", "\xCF\x89", true},          // Ω, ω
      {"Armenian", "\xD4\xB1", "\xD5\xA1", true},                        // Ա, ա
      {"Armenian ligature and its letters", "\xD6\x87", "\xD4\xB5\xD5\x92", true},  // և, ԵՒ
      {"Cherokee", "\xE1\x8E\xA0", "\xEA\xAD\xB0", true},                // Ꭰ, ꭰ
      {"beyond the first plane (Deseret)", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},  // 𐐀, 𐐨
      {"Vietnamese", "TI\xE1\xBA\xBENG", "ti\xE1\xBA\xBFng", true},      // TIẾNG, tiếng
      {"Vietnamese composed and decomposed", "ti\xE1\xBA\xBFng", "tie\xCC\x82\xCC\x81ng", true},
      {"Vietnamese capitals composed, small letters decomposed", "TI\xE1\xBA\xBENG", "tie\xCC\x82\xCC\x81ng",
       true},
      {"Vietnamese, another tone", "ti\xE1\xBA\xBFng", "ti\xE1\xBB\x81ng", false},  // tiếng, tiềng
      {"marks below and above in either order", "e\xCC\xA3\xCC\x82", "e\xCC\x82\xCC\xA3", true},
      {"two marks above in either order", "e\xCC\x81\xCC\x82", "e\xCC\x82\xCC\x81", false},
      {"ligature fi and FI", "\xEF\xAC\x81", "FI", true},                // ﬁ
      {"superscript two is not two", "x\xC2\xB2", "x2", false},          // x²
      {"full-width A is not A", "\xEF\xBC\xA1", "A", false},             // Ａ
      {"full-width A and a", "\xEF\xBC\xA1", "\xEF\xBD\x81", true},      // Ａ, ａ
      {"dotless i and I", "\xC4\xB1", "I", false},                       // ı
      {"dotless i and i", "\xC4\xB1", "i", false},
      {"dotted capital I and i", "\xC4\xB0", "i", false},                // İ
      {"dotted capital I and i with a dot above", "\xC4\xB0", "i\xCC\x87", true},
      {"a byte that is not UTF-8 matches itself", "x\xC3", "x\xC3", true},
      {"bytes that are not UTF-8 only match themselves", "x\xC3", "x\xE3", false},
      {"text around a byte that is not UTF-8 folds", "\xC3\x84\xFF" "x", "\xC3\xA4\xFF" "X", true},
      {"a lone first byte is not its letter", "a\xC3", "A\xC3\x80", false},
      {"the bytes of a surrogate are not a replacement character", "x\xED\xA0\x80", "x\xEF\xBF\xBD", false},
      {"a byte FF once and twice", "x\xFF", "x\xFF\xFF", false},
      {"empty", "", "", true},
      {"empty and a letter", "", "a", false},
  };
  return pairs;
}

inline bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The pairs whose two names are both names a field may have (CheckName),
// for the tests that define fields or indexes of those names; with
// `textOnly`, only those that are valid UTF-8 as well, as typed text is.
inline std::vector<NamePair> PairsOfNames(bool textOnly = false) {
  std::vector<NamePair> pairs;
  for (const NamePair& pair : NamePairs()) {
    if (CheckName(pair.a) != TNameFault::None || CheckName(pair.b) != TNameFault::None) continue;
    if (textOnly && !(IsUtf8(pair.a) && IsUtf8(pair.b))) continue;
    pairs.push_back(pair);
  }
  return pairs;
}

}  // namespace nametest
