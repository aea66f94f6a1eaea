// SPDX-License-Identifier: GPL-3.0-or-later
// The rewriting rules in one forward pass, tag by tag.
//
// Text between tags is copied as it is (rule 0).  Each tag is taken in
// turn: one read finds its end and its fixed replacements, which are made
// first (into fixed_, when it has any); then its pairs are found in that
// text and rewritten.
//
// Why the fixed replacements can be made tag by tag, in one left-to-right
// pass, although rule 1 runs six replace-alls one after the other:
//   1 "font-size:small;"                       -> "font-size:9pt;"
//   2 "font-size:medium;"                      -> "font-size:10pt;"
//   3 "font-size:large;"                       -> "font-size:12pt;"
//   4 "10pt;\"><br /></span></p>"              -> "0pt;\"><br /></span></p>"
//   5 "line-height"                            -> "dummytag"
//   6 "margin-top:12px; margin-bottom:12px;"   -> "margin-top:1px; margin-bottom:1px;"
// No text overlaps itself or another, and no replacement forms a new match
// of a later text with its neighbours, except that 2 writes the "10pt;" of
// 4.  Texts 1-3, 5 and 6 hold no < or >, so a match of one lies inside one
// tag or inside text.  Text 4 is "10pt;\"" at the end of a tag followed by
// three whole tags: it is made at the end of that tag, after 1-3 (so that 2
// then 4 chain), and the three tags after it hold nothing that a rule
// changes.  Every replacement keeps the characters ; < > " { } of its match
// in their order, so tags and pairs stand alike before and after them.
#include "font_rules.h"

#include <cstring>
#include <vector>

namespace fonttool {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kFamilyText = "font-family:";
constexpr std::string_view kSizeStart = "; font-size:";

struct FixedText {
  std::string_view from;
  std::string_view to;
};

// Replacements 1-3, 5 and 6.
constexpr FixedText kFontSizes[] = {
    {"font-size:small;", "font-size:9pt;"},
    {"font-size:medium;", "font-size:10pt;"},
    {"font-size:large;", "font-size:12pt;"},
};
constexpr std::string_view kFontSize = "font-size:";
constexpr FixedText kLineHeight = {"line-height", "dummytag"};
constexpr FixedText kMargins = {"margin-top:12px; margin-bottom:12px;",
                                "margin-top:1px; margin-bottom:1px;"};
// Replacement 4: the end of one tag and the three tags after it.
constexpr std::string_view kBreakTagEnd = "10pt;\">";
constexpr std::string_view kBreakTags = "<br /></span></p>";

bool HasAt(std::string_view text, std::size_t at, std::string_view what) {
  return text.size() - at >= what.size() &&
         std::memcmp(text.data() + at, what.data(), what.size()) == 0;
}

// What a tag is searched for: its end, and the texts of replacements 1-3,
// 5 and 6, each recognised by one character that is rare in style
// attributes, at a fixed place in it: the "z" of "font-size:", the first "h"
// of "line-height" and the first "1" of "margin-top:12px;".  A byte loop
// that stops only at these runs above 1 GB/s; one that stopped at every f,
// l and m (the first characters) did not.
enum Key : unsigned char { kNoKey, kTagEnd, kFontSizeKey, kLineHeightKey, kMarginsKey };
struct KeyTable {
  Key key[256] = {};
  constexpr KeyTable() {
    key[static_cast<unsigned char>('>')] = kTagEnd;
    key[static_cast<unsigned char>('z')] = kFontSizeKey;
    key[static_cast<unsigned char>('h')] = kLineHeightKey;
    key[static_cast<unsigned char>('1')] = kMarginsKey;
  }
};
constexpr KeyTable kKeys;
constexpr std::size_t kFontSizeKeyAt = 7, kLineHeightKeyAt = 5, kMarginsKeyAt = 11;

// The replacement among 1-3 whose match begins at `text[at]`, if any.
const FixedText* FontSizeAt(std::string_view text, std::size_t at) {
  if (!HasAt(text, at, kFontSize)) return nullptr;
  for (const FixedText& size : kFontSizes) {
    if (HasAt(text, at, size.from)) return &size;
  }
  return nullptr;
}

struct FixedMatch {
  std::size_t at;
  const FixedText* text;
};

// ; and the characters that mark a family or size text as markup (rules 3,
// 4 and 6).
struct SpecialTable {
  bool special[256] = {};
  constexpr SpecialTable() {
    for (unsigned char c : std::string_view(";<>\"{}")) special[c] = true;
  }
};
constexpr SpecialTable kSpecial;

// The first special character at or after a position, remembered: the
// "font-family:"s inside one family text share its end, which is then read
// once.
class SpecialFinder {
 public:
  explicit SpecialFinder(std::string_view text) : text_(text) {}
  std::size_t From(std::size_t pos) {
    if (pos < from_ || pos > found_) {  // npos as found_ covers everything after
      from_ = pos;
      found_ = npos;
      for (std::size_t i = pos; i < text_.size(); ++i) {
        if (kSpecial.special[static_cast<unsigned char>(text_[i])]) {
          found_ = i;
          break;
        }
      }
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::size_t from_ = 1;
  std::size_t found_ = 0;  // empty range: the first query searches
};

// Rule 8: whether the family text, lower-cased as the runtime did (A-Z,
// U+212A KELVIN SIGN to k, U+0130 to i, nothing else), holds one of the nine
// fragments.  The text is matched as it stands, a character lower-cased at a
// time: every fragment begins with an ASCII letter other than k and i.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether `fragment` stands at `text[at]`, lower-cased.
bool FragmentAt(std::string_view text, std::size_t at, std::string_view fragment) {
  for (char f : fragment) {
    if (at >= text.size()) return false;
    if (Fold(text[at]) == f) {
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

bool IsMonospaceFamily(std::string_view family) {
  // No fragment begins inside "font-family:" or runs across its ":".
  for (std::size_t i = kFamilyText.size(); i < family.size(); ++i) {
    switch (Fold(family[i])) {  // the fragments that begin with it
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

class Rewriter {
 public:
  Rewriter(std::string_view body, const FontChoice& fonts) : body_(body) {
    prop_.append("font-family:'").append(fonts.prop_name).append("'; font-size:");
    prop_.append(fonts.prop_size).append("pt;");
    mono_.append("font-family:'").append(fonts.mono_name).append("'; font-size:");
    mono_.append(fonts.mono_size).append("pt; ");
  }

  std::string Run();

 private:
  void RewriteTag(std::size_t lt, std::size_t gt);
  // The end of the tag that begins at `lt` (npos: there is none, and the
  // rest of the body is text), with the matches of replacements 1-3, 5 and
  // 6, in order, in fixed_matches_ (positions in the tag).  Matches never
  // overlap (see above), so each one's key comes after the one before it
  // ends.
  std::size_t FindTagEnd(std::size_t lt);
  // Rule 1 in the tag, whose ">" is followed by body_[after...]: true with
  // the tag's new text in fixed_, false when nothing changes.
  bool MakeFixedReplacements(std::string_view tag, std::size_t after);
  // Rules 2-9 in the text of one tag: replace(from, to, with) for each pair
  // text[from, to) that becomes `with`, in order.
  template <typename Replace>
  void ForEachPair(std::string_view tag, Replace&& replace) const;

  std::string_view body_;
  std::string prop_, mono_;
  std::string out_;  // the result for body_[0, copy_from_)
  std::size_t copy_from_ = 0;
  std::vector<FixedMatch> fixed_matches_;  // in the current tag
  std::string fixed_;                      // the current tag after rule 1
};

std::string Rewriter::Run() {
  const std::size_t n = body_.size();
  out_.reserve(n + n / 8 + prop_.size() + mono_.size());
  const char* p = body_.data();
  for (std::size_t pos = 0; pos < n;) {
    const void* lt = std::memchr(p + pos, '<', n - pos);
    if (lt == nullptr) break;
    const std::size_t tag = static_cast<const char*>(lt) - p;
    const std::size_t end = FindTagEnd(tag);
    if (end == npos) break;  // a "<" with no ">" after it is text
    RewriteTag(tag, end);
    pos = end + 1;
  }
  out_.append(body_, copy_from_);
  return std::move(out_);
}

void Rewriter::RewriteTag(std::size_t lt, std::size_t gt) {
  const std::string_view tag = body_.substr(lt, gt + 1 - lt);
  if (!MakeFixedReplacements(tag, gt + 1)) {
    ForEachPair(tag, [&](std::size_t from, std::size_t to, const std::string& with) {
      out_.append(body_, copy_from_, lt + from - copy_from_).append(with);
      copy_from_ = lt + to;
    });
    return;
  }
  out_.append(body_, copy_from_, lt - copy_from_);
  std::size_t copied = 0;
  ForEachPair(fixed_, [&](std::size_t from, std::size_t to, const std::string& with) {
    out_.append(fixed_, copied, from - copied).append(with);
    copied = to;
  });
  out_.append(fixed_, copied);
  copy_from_ = gt + 1;
}

std::size_t Rewriter::FindTagEnd(std::size_t lt) {
  fixed_matches_.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(body_.data());
  const std::size_t n = body_.size();
  // A match begins after the "<" (none holds one), so no key before
  // lt + 1 + its place can end one.
  for (std::size_t i = lt + 1;; ++i) {
    // Four bytes a step while none is a key, as most are not.
    while (n - i >= 4 && (kKeys.key[p[i]] | kKeys.key[p[i + 1]] | kKeys.key[p[i + 2]] |
                          kKeys.key[p[i + 3]]) == kNoKey) {
      i += 4;
    }
    while (i < n && kKeys.key[p[i]] == kNoKey) ++i;
    if (i >= n) return npos;
    switch (kKeys.key[p[i]]) {
      case kNoKey:
        break;
      case kTagEnd:
        return i;
      case kFontSizeKey:
        if (i - lt <= kFontSizeKeyAt) break;
        if (const FixedText* size = FontSizeAt(body_, i - kFontSizeKeyAt)) {
          fixed_matches_.push_back({i - kFontSizeKeyAt - lt, size});
        }
        break;
      case kLineHeightKey:
        if (i - lt > kLineHeightKeyAt && HasAt(body_, i - kLineHeightKeyAt, kLineHeight.from)) {
          fixed_matches_.push_back({i - kLineHeightKeyAt - lt, &kLineHeight});
        }
        break;
      case kMarginsKey:
        if (i - lt > kMarginsKeyAt && HasAt(body_, i - kMarginsKeyAt, kMargins.from)) {
          fixed_matches_.push_back({i - kMarginsKeyAt - lt, &kMargins});
        }
        break;
    }
  }
}

bool Rewriter::MakeFixedReplacements(std::string_view tag, std::size_t after) {
  const bool changed = !fixed_matches_.empty();
  if (changed) {
    fixed_.clear();
    std::size_t copied = 0;
    for (const FixedMatch& match : fixed_matches_) {
      fixed_.append(tag, copied, match.at - copied).append(match.text->to);
      copied = match.at + match.text->from.size();
    }
    fixed_.append(tag, copied);
  }
  // Replacement 4, on the text that 1-3 left.
  const std::string_view text = changed ? std::string_view(fixed_) : tag;
  if (text.size() < kBreakTagEnd.size() ||
      text.compare(text.size() - kBreakTagEnd.size(), npos, kBreakTagEnd) != 0 ||
      after > body_.size() || !HasAt(body_, after, kBreakTags)) {
    return changed;
  }
  if (!changed) fixed_.assign(tag);
  fixed_.erase(fixed_.size() - kBreakTagEnd.size(), 1);
  return true;
}

template <typename Replace>
void Rewriter::ForEachPair(std::string_view tag, Replace&& replace) const {
  SpecialFinder family_end(tag), size_end(tag);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t family = tag.find(kFamilyText, pos);
    if (family == npos) return;
    const std::size_t after_family = family + kFamilyText.size();
    pos = after_family;
    // Rules 3 and 4.  The tag's ">" ends every search in it.
    const std::size_t semi = family_end.From(after_family);
    if (semi == npos) return;
    if (tag[semi] != ';') continue;
    // Rule 5.
    if (!HasAt(tag, semi, kSizeStart)) continue;
    // Rule 6.
    const std::size_t semi2 = size_end.From(semi + kSizeStart.size());
    if (semi2 == npos) return;
    if (tag[semi2] != ';') continue;
    // Rule 7.  Neither text holds a ";" past the pair's own (names hold
    // none), so neither comparison reads further than the pair.
    if (HasAt(tag, family, mono_)) {
      pos = family + mono_.size();
      continue;
    }
    if (HasAt(tag, family, prop_)) {
      pos = family + prop_.size();
      continue;
    }
    // Rules 8 and 9.
    const bool mono = IsMonospaceFamily(tag.substr(family, semi - family));
    replace(family, semi2 + 1, mono ? mono_ : prop_);
    pos = semi2 + 1;
  }
}

}  // namespace

std::string RewriteFontDeclarations(std::string_view body, const FontChoice& fonts) {
  return Rewriter(body, fonts).Run();
}

}  // namespace fonttool
