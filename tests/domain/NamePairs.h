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
      {"Latin-1", "\u00C4pfel", "\u00E4PFEL", true},                               // Äpfel, äPFEL
      {"Latin-1 signs", "\u00D7", "\u00F7", false},                                // ×, ÷
      {"y with diaeresis, its capital beyond Latin-1", "\u0178", "\u00FF", true},  // Ÿ, ÿ
      {"Latin Extended-A", "\u0139", "\u013A", true},                              // Ĺ, ĺ
      {"titlecase digraph", "\u01C5", "\u01C6", true},                             // ǅ, ǆ
      {"sharp s and SS", "Gr\u00F6\u00DFe", "GR\u00D6SSE", true},                  // Größe, GRÖSSE
      {"sharp s and ss", "Stra\u00DFe", "strasse", true},                          // Straße
      {"capital sharp s and ss", "\u1E9E", "ss", true},                            // ẞ
      {"sharp s is not one s", "\u00DF", "s", false},
      {"Greek", "\u03A3", "\u03C3", true},                          // Σ, σ
      {"final sigma and sigma", "\u03C2", "\u03C3", true},          // ς, σ
      {"final sigma and capital sigma", "\u03C2", "\u03A3", true},  // ς, Σ
      {"Cyrillic", "\u0416", "\u0436", true},                       // Ж, ж
      {"Cyrillic io", "\u0401", "\u0451", true},                    // Ё, ё
      {"long s and s", "\u017F", "s", true},                        // ſ
      {"long s and S", "\u017Fize", "SIZE", true},
      {"Kelvin sign and k", "\u212A", "k", true},                              // K
      {"Ohm sign and omega", "\u2126", "\u03C9", true},                        // Ω, ω
      {"Armenian", "\u0531", "\u0561", true},                                  // Ա, ա
      {"Armenian ligature and its letters", "\u0587", "\u0535\u0552", true},   // և, ԵՒ
      {"Cherokee", "\u13A0", "\uAB70", true},                                  // Ꭰ, ꭰ
      {"beyond the first plane (Deseret)", "\U00010400", "\U00010428", true},  // 𐐀, 𐐨
      {"Vietnamese", "TI\u1EBENG", "ti\u1EBFng", true},                        // TIẾNG, tiếng
      {"Vietnamese composed and decomposed", "ti\u1EBFng", "tie\u0302\u0301ng", true},
      {"Vietnamese capitals composed, small letters decomposed", "TI\u1EBENG", "tie\u0302\u0301ng", true},
      {"Vietnamese, another tone", "ti\u1EBFng", "ti\u1EC1ng", false},  // tiếng, tiềng
      {"marks below and above in either order", "e\u0323\u0302", "e\u0302\u0323", true},
      {"two marks above in either order", "e\u0301\u0302", "e\u0302\u0301", false},
      {"ligature fi and FI", "\uFB01", "FI", true},            // ﬁ
      {"superscript two is not two", "x\u00B2", "x2", false},  // x²
      {"full-width A is not A", "\uFF21", "A", false},         // Ａ
      {"full-width A and a", "\uFF21", "\uFF41", true},        // Ａ, ａ
      {"dotless i and I", "\u0131", "I", false},               // ı
      {"dotless i and i", "\u0131", "i", false},
      {"dotted capital I and i", "\u0130", "i", false},  // İ
      {"dotted capital I and i with a dot above", "\u0130", "i\u0307", true},
      {"a byte that is not UTF-8 matches itself", "x\xC3", "x\xC3", true},
      {"bytes that are not UTF-8 only match themselves", "x\xC3", "x\xE3", false},
      {"text around a byte that is not UTF-8 folds", "\xC3\x84\xFFx", "\xC3\xA4\xFFX", true},
      {"a lone first byte is not its letter", "a\xC3", "A\u00C0", false},
      {"the bytes of a surrogate are not a replacement character", "x\xED\xA0\x80", "x\uFFFD", false},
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
