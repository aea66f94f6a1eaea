// The rewriting rules in one forward pass.
//
// The rules act on the text that the six fixed replacements leave (call it
// F); this pass reads the original body (B) instead and applies the fixed
// replacements as it goes, which font_rules_scan.h explains.  Positions below
// are positions in B.  A position is "clean" when no fixed match straddles
// it; every position where the scan resumes, and every end of text that is
// copied, is clean.  The text before the current "font-family:" is final, so
// it is copied in stretches: from `copy_from_` up to the next rewritten pair,
// with the fixed matches in between replaced.
#include "font_rules.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "font_rules_scan.h"

namespace fonttool {

namespace {

using internal::CandidateScanner;
using internal::FixedMatch;
using internal::kFamilyText;

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kCopyBehind = 1 << 14;
constexpr std::size_t kMaxFixedLength = 64;  // longer than every fixed text
constexpr bool FixedTextsAreShort() {
  for (const internal::FixedText& t : internal::kFixedTexts) {
    if (t.from.size() + 14 >= kMaxFixedLength) return false;  // 14: the longest signature offset
  }
  return true;
}
static_assert(FixedTextsAreShort());
constexpr std::string_view kSizeStart = "; font-size:";

// ; and the characters that mark a family or size text as markup.
struct SpecialTable {
  bool special[256] = {};
  constexpr SpecialTable() {
    for (unsigned char c : std::string_view(";<>\"{}")) special[c] = true;
  }
};
constexpr SpecialTable kSpecial;

// The first ; or markup character at or after a position, remembered so that
// overlapping searches (a "font-family:" inside another's family text) never
// read the same text twice.
class SpecialFinder {
 public:
  explicit SpecialFinder(std::string_view body) : body_(body) {}
  std::size_t From(std::size_t pos) {
    if (pos >= from_ && pos <= found_) return found_;  // npos as found_ covers everything after
    from_ = pos;
    found_ = Search(pos);
    return found_;
  }

 private:
#if defined(__SSE2__)
  static unsigned Specials16(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('{')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('}'))));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  }
#endif
  std::size_t Search(std::size_t i) const {
    if (i >= body_.size()) return npos;
    const auto* p = reinterpret_cast<const unsigned char*>(body_.data());
    const std::size_t n = body_.size();
#if defined(__SSE2__)
    // 32 bytes a step: family and size texts are shorter than that.
    for (; n - i >= 32; i += 32) {
      const unsigned mask = Specials16(p + i) | (Specials16(p + i + 16) << 16);
      if (mask != 0) return i + static_cast<unsigned>(__builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i) {
      if (kSpecial.special[p[i]]) return i;
    }
    return npos;
  }

  std::string_view body_;
  std::size_t from_ = 1;
  std::size_t found_ = 0;  // empty range: the first query searches
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Rule 8: whether the family text, lower-cased as the runtime did (A-Z,
// U+212A KELVIN SIGN to k, U+0130 to i, nothing else), holds one of the nine
// fragments.  The text is matched as it stands, a character lower-cased at a
// time: every fragment begins with an ASCII letter other than k and i.
struct FoldTable {
  char fold[256] = {};
  constexpr FoldTable() {
    for (int c = 0; c < 256; ++c) fold[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
};
constexpr FoldTable kFold;

// Whether `fragment` stands at `text[at]`, lower-cased.
bool FragmentAt(std::string_view text, std::size_t at, std::string_view fragment) {
  for (char f : fragment) {
    if (at >= text.size()) return false;
    const char c = text[at];
    if (kFold.fold[static_cast<unsigned char>(c)] == f) {
      ++at;
    } else if (f == 'k' && text.compare(at, 3, "\xE2\x84\xAA") == 0) {
      at += 3;
    } else if (f == 'i' && text.compare(at, 2, "\xC4\xB0") == 0) {
      at += 2;
    } else {
      return false;
    }
  }
  return true;
}

// The bytes that can begin a fragment: m o p c t in either case.
struct FragmentStartTable {
  bool start[256] = {};
  constexpr FragmentStartTable() {
    for (char c : std::string_view("mopctMOPCT")) start[static_cast<unsigned char>(c)] = true;
  }
};
constexpr FragmentStartTable kFragmentStart;

bool IsMonospaceFamily(std::string_view family) {
  // No fragment begins inside "font-family:" or runs across its ":".
  for (std::size_t i = kFamilyText.size(); i < family.size(); ++i) {
    if (!kFragmentStart.start[static_cast<unsigned char>(family[i])]) continue;
    switch (kFold.fold[static_cast<unsigned char>(family[i])]) {
      case 'm':
        if (FragmentAt(family, i, "mono") || FragmentAt(family, i, "menlo") ||
            FragmentAt(family, i, "monaco")) {
          return true;
        }
        break;
      case 'o':
        if (FragmentAt(family, i, "osaka")) return true;
        break;
      case 'p':
        if (FragmentAt(family, i, "pcmyung")) return true;
        break;
      case 'c':
        if (FragmentAt(family, i, "courier") || FragmentAt(family, i, "console") ||
            FragmentAt(family, i, "consolas")) {
          return true;
        }
        break;
      case 't':
        if (FragmentAt(family, i, "typewriter")) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// Rule 8 for the family texts met so far: documents repeat a few families
// over and over, and the answer is then known without reading the text.
class MonospaceCache {
 public:
  bool IsMonospace(std::string_view family) {
    if (family.size() > kLongest) return IsMonospaceFamily(family);
    std::size_t h = family.size();
    if (family.size() > kFamilyText.size() + 1) {
      h = h * 31 + static_cast<unsigned char>(family[kFamilyText.size() + 1]);
      h = h * 31 + static_cast<unsigned char>(family[family.size() - 2]);
    }
    Entry& e = entries_[h % kEntries];
    if (e.family != family) {
      e.family.assign(family);
      e.mono = IsMonospaceFamily(family);
    }
    return e.mono;
  }

 private:
  static constexpr std::size_t kEntries = 16;
  static constexpr std::size_t kLongest = 256;  // longer texts are not kept
  struct Entry {
    std::string family;
    bool mono = false;
  };
  Entry entries_[kEntries];
};

// Where the k-th ";" of a fixed match's text stands in its replacement,
// given the position of that ";" in the matched text.
std::size_t MatchingSemicolon(const FixedMatch& m, std::size_t index_in_from) {
  const std::string_view from = internal::kFixedTexts[m.kind].from;
  const std::string_view to = m.to();
  std::size_t k =
      static_cast<std::size_t>(std::count(from.begin(), from.begin() + index_in_from, ';'));
  std::size_t at = to.find(';');
  while (k-- > 0) at = to.find(';', at + 1);
  return at;
}

class Rewriter {
 public:
  Rewriter(std::string_view body, const FontChoice& fonts)
      : body_(body), scanner_(body), family_specials_(body), size_specials_(body) {
    prop_.append("font-family:'").append(fonts.prop_name).append("'; font-size:");
    prop_.append(fonts.prop_size).append("pt;");
    mono_.append("font-family:'").append(fonts.mono_name).append("'; font-size:");
    mono_.append(fonts.mono_size).append("pt; ");
    prop_family_length_ = prop_.find(';');
    mono_family_length_ = mono_.find(';');
  }

  std::string Run();

 private:
  const std::vector<FixedMatch>& fixed() const { return scanner_.fixed(); }
  // Drops the first fixed match (copied or inside a rewritten pair).
  void DropFixed() {
    scanner_.DropFixed();
    if (fixed().empty()) look_ = 0;  // the queue starts afresh
  }
  // The first fixed match at or after the current family (see look_).
  std::size_t FirstFixedFrom(std::size_t pos);
  // Copies the body from copy_from_ up to the clean position `to`, with the
  // fixed replacements applied.
  void CopyTo(std::size_t to);
  // F read from the clean position `from`, up to `len` characters; `plain`
  // tells whether that is the body's own text.
  std::string_view FPrefix(std::size_t from, std::size_t len, bool* plain);
  // F read from the clean position `from` up to the character that the ";"
  // at `semicolon` becomes.
  std::string_view FUpTo(std::size_t from, std::size_t semicolon);
  // The clean position where the scan resumes `len` characters of F after
  // the clean position `from` (the end of a fixed match when that point lies
  // inside its replacement: no "font-family:" begins there).
  std::size_t FAdvance(std::size_t from, std::size_t len);

  std::string_view body_;
  CandidateScanner scanner_;
  SpecialFinder family_specials_;
  SpecialFinder size_specials_;
  MonospaceCache monospace_;
  std::string prop_, mono_;
  const std::string* replacements_[2] = {&prop_, &mono_};
  std::size_t prop_family_length_, mono_family_length_;  // up to the first ";"
  std::string out_;
  std::size_t copy_from_ = 0;
  std::size_t look_ = 0;  // index into fixed(): the first match at or after the current family
  std::string window_, family_;
};

std::size_t Rewriter::FirstFixedFrom(std::size_t pos) {
  scanner_.FindFixedBefore(pos);
  look_ = std::max(look_, scanner_.fixed_head());
  while (look_ < fixed().size() && fixed()[look_].start < pos) ++look_;
  return look_;
}

void Rewriter::CopyTo(std::size_t to) {
  // In steps, so that no more fixed matches are queued than one step holds.
  // A match that begins before `to` is copied whole, even where it runs past
  // `to` (only ever so at the end of a step, or behind the scan's front).
  constexpr std::size_t kStep = 1 << 16;
  const char* p = body_.data();
  while (copy_from_ < to) {
    const std::size_t step_end = to - copy_from_ > kStep ? copy_from_ + kStep : to;
    scanner_.FindFixedBefore(step_end);
    while (scanner_.fixed_head() < fixed().size() &&
           fixed()[scanner_.fixed_head()].start < step_end) {
      const FixedMatch m = fixed()[scanner_.fixed_head()];
      out_.append(p + copy_from_, m.start - copy_from_);
      out_.append(m.to());
      copy_from_ = m.end();
      DropFixed();
    }
    if (copy_from_ < step_end) {
      out_.append(p + copy_from_, step_end - copy_from_);
      copy_from_ = step_end;
    }
  }
}

std::string_view Rewriter::FPrefix(std::size_t from, std::size_t len, bool* plain) {
  scanner_.FindFixedBefore(from + len);
  std::size_t k = FirstFixedFrom(from);
  *plain = k == fixed().size() || fixed()[k].start >= from + len;
  if (*plain) return body_.substr(from, len);
  window_.clear();
  std::size_t b = from;
  while (window_.size() < len && b < body_.size()) {
    const std::size_t rest = len - window_.size();
    scanner_.FindFixedBefore(b + rest);
    if (k < fixed().size() && fixed()[k].start < b + rest) {
      const FixedMatch m = fixed()[k++];
      window_.append(body_.substr(b, m.start - b)).append(m.to());
      b = m.end();
    } else {
      window_.append(body_.substr(b, rest));
      b += rest;
    }
  }
  if (window_.size() > len) window_.resize(len);
  return window_;
}

std::string_view Rewriter::FUpTo(std::size_t from, std::size_t semicolon) {
  scanner_.FindFixedBefore(semicolon);
  std::size_t k = FirstFixedFrom(from);
  if (k == fixed().size() || fixed()[k].start >= semicolon) {
    return body_.substr(from, semicolon - from);
  }
  family_.clear();
  std::size_t b = from;
  for (; k < fixed().size() && fixed()[k].start < semicolon; ++k) {
    const FixedMatch m = fixed()[k];
    family_.append(body_.substr(b, m.start - b));
    if (m.end() <= semicolon) {
      family_.append(m.to());
      b = m.end();
    } else {  // the ";" is inside the match
      family_.append(m.to().substr(0, MatchingSemicolon(m, semicolon - m.start)));
      b = semicolon;
      break;
    }
  }
  family_.append(body_.substr(b, semicolon - b));
  return family_;
}

std::size_t Rewriter::FAdvance(std::size_t from, std::size_t len) {
  std::size_t k = FirstFixedFrom(from);
  std::size_t b = from;
  while (len > 0) {
    scanner_.FindFixedBefore(b + len);
    if (k == fixed().size() || fixed()[k].start >= b + len) return b + len;
    const FixedMatch m = fixed()[k++];
    len -= m.start - b;
    if (len == 0) return m.start;
    if (len < m.to().size()) return m.end();
    len -= m.to().size();
    b = m.end();
  }
  return b;
}

std::string Rewriter::Run() {
  const std::size_t n = body_.size();
  out_.reserve(n + n / 8 + prop_.size() + mono_.size());
  const std::size_t longest = std::max(prop_.size(), mono_.size());
  const char* p = body_.data();

  // Rule 2: the scan starts at position 1 of F.  A "font-family:" stands at
  // position 0 of F exactly when it stands at position 0 of B (no fixed
  // match begins with it, and each replacement is longer than 1).
  std::size_t pos = 1;

  for (;;) {
    // The text is copied while it is still in the cache: at most
    // kCopyBehind behind the scan.  No family lies before the front of
    // the scan when NextFamily gives kNotYet.
    std::size_t family = scanner_.NextFamily(pos, copy_from_ + kCopyBehind);
    while (family == CandidateScanner::kNotYet) {
      CopyTo(scanner_.front() - kMaxFixedLength);
      family = scanner_.NextFamily(pos, copy_from_ + kCopyBehind);
    }
    if (family == npos) break;
    if (family - copy_from_ > kCopyBehind) CopyTo(family);
    const std::size_t after_family = family + kFamilyText.size();
    // Rule 3 and 4.  Markup before the ";" (or markup and then no ";" at
    // all: nothing after it can be rewritten then) leaves this one.
    const std::size_t semi = family_specials_.From(after_family);
    if (semi == npos) break;
    if (p[semi] != ';') {
      pos = after_family;
      continue;
    }
    // Rule 5.
    if (n - semi < kSizeStart.size() || body_.compare(semi, kSizeStart.size(), kSizeStart) != 0) {
      pos = after_family;
      continue;
    }
    // Rule 6.
    const std::size_t semi2 = size_specials_.From(semi + kSizeStart.size());
    if (semi2 == npos) break;
    if (p[semi2] != ';') {
      pos = after_family;
      continue;
    }
    // Rule 7.
    // Where no fixed match changes the text, a replacement text can only
    // stand here if its first ";" is the family's: a cheap test first.
    bool plain = false;
    const std::string_view window = FPrefix(family, longest, &plain);
    const std::size_t family_length = semi - family;
    if ((!plain || family_length == mono_family_length_) && StartsWith(window, mono_)) {
      pos = FAdvance(family, mono_.size());
      continue;
    }
    if ((!plain || family_length == prop_family_length_) && StartsWith(window, prop_)) {
      pos = FAdvance(family, prop_.size());
      continue;
    }
    // Rules 8 and 9.
    const bool mono = monospace_.IsMonospace(FUpTo(family, semi));
    CopyTo(family);
    out_.append(*replacements_[mono]);
    std::size_t resume = semi2 + 1;
    scanner_.FindFixedBefore(resume);
    while (scanner_.fixed_head() < fixed().size() &&
           fixed()[scanner_.fixed_head()].start < resume) {
      const FixedMatch m = fixed()[scanner_.fixed_head()];
      DropFixed();
      if (m.end() > resume) {  // the size's ";" is inside the match: keep the rest of it
        out_.append(m.to().substr(MatchingSemicolon(m, semi2 - m.start) + 1));
        resume = m.end();
      }
    }
    copy_from_ = pos = resume;
  }
  scanner_.ForgetFamilies();
  CopyTo(n);
  return std::move(out_);
}

}  // namespace

std::string RewriteFontDeclarations(std::string_view body, const FontChoice& fonts) {
  return Rewriter(body, fonts).Run();
}

}  // namespace fonttool
