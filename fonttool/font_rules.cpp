// SPDX-License-Identifier: GPL-3.0-or-later
// The rewriting rules in one forward pass over the body.
//
// Text, comments and declarations are copied as they are (rule 0).  Each
// tag is read up to its end, its style attributes noted; once it is known
// to end, each of them is rewritten, and so is the style sheet that a
// <style> tag opens.  Everything between the styles is copied.
//
// Why the fixed replacements can be made in one left-to-right pass over a
// style, although rule 1 runs six replace-alls one after the other:
//   1 "font-size:small;"                       -> "font-size:9pt;"
//   2 "font-size:medium;"                      -> "font-size:10pt;"
//   3 "font-size:large;"                       -> "font-size:12pt;"
//   4 "10pt;\"><br /></span></p>"              -> "0pt;\"><br /></span></p>"
//     (only the value of a font-size declaration)
//   5 "line-height"                            -> "dummytag"
//     (only a declaration's name)
//   6 "margin-top:12px; margin-bottom:12px;"   -> "margin-top:1px; margin-bottom:1px;"
// No text overlaps itself or another, and no replacement forms a new match
// of a later text with its neighbours, except that 2 writes the "10pt;" of
// 4.  Whether the name before a match of 4, or a match of 5, stands as a
// declaration's name depends only on the characters right around it, and
// no replacement changes those for another match: texts 1-3 and 6 and what
// replaces them begin with a name character and end with ";", and
// "dummytag" begins and ends with one as "line-height" does.  Texts 1-3, 5
// and 6 hold no quote, "<" or ">", so a match of one lies inside one style
// (it cannot run over a style's end).  Text 4 is the end
// of a style attribute's value followed by its quote and three whole tags:
// it is made at the end of that value, after 1-3 (so that 2 then 4 chain),
// and the three tags after it hold nothing that a rule changes.  Every
// replacement keeps the characters ; { } of its match in their order, so
// pairs stand alike before and after them.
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
// Replacement 4: the end of a style attribute's value, the value of its
// font-size declaration, then what follows its closing quote.
constexpr std::string_view kBreakValueEnd = "10pt;";
constexpr std::string_view kBreakName = "font-size";
constexpr std::string_view kBreakTags = "\"><br /></span></p>";

bool HasAt(std::string_view text, std::size_t at, std::string_view what) {
  return at <= text.size() && text.size() - at >= what.size() &&
         std::memcmp(text.data() + at, what.data(), what.size()) == 0;
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// `what` (lower case) at text[at], in any ASCII case.
bool HasAtAnyCase(std::string_view text, std::size_t at, std::string_view what) {
  if (at > text.size() || text.size() - at < what.size()) return false;
  for (std::size_t k = 0; k < what.size(); ++k) {
    if (Fold(text[at + k]) != what[k]) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Rule 1: the characters of a declaration's name.
bool IsNameCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
         u == '-' || u == '_' || u >= 0x80;
}

// Whether a name that begins at text[at] begins there whole.
bool NameStartsAt(std::string_view text, std::size_t at) {
  return at == 0 || !IsNameCharacter(text[at - 1]);
}

// Whether text[at, at + length) is a declaration's name (rule 1).
bool IsDeclarationName(std::string_view text, std::size_t at, std::size_t length) {
  if (!NameStartsAt(text, at)) return false;
  std::size_t i = at + length;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i < text.size() && text[i] == ':';
}

// Whether `text` ends with a declaration named font-size whose value is
// "10pt;" (replacement 4).
bool EndsWithBreakSize(std::string_view text) {
  if (text.size() < kBreakValueEnd.size() ||
      text.compare(text.size() - kBreakValueEnd.size(), npos, kBreakValueEnd) != 0) {
    return false;
  }
  std::size_t i = text.size() - kBreakValueEnd.size();
  while (i > 0 && IsBlank(text[i - 1])) --i;
  if (i == 0 || text[i - 1] != ':') return false;
  --i;
  while (i > 0 && IsBlank(text[i - 1])) --i;
  return i >= kBreakName.size() && HasAt(text, i - kBreakName.size(), kBreakName) &&
         NameStartsAt(text, i - kBreakName.size());
}

// What a style is searched for by rule 1: the texts of replacements 1-3, 5
// and 6, each recognised by one character that is rare in styles, at a
// fixed place in it: the "z" of "font-size:", the first "h" of
// "line-height" and the first "1" of "margin-top:12px;".  A byte loop that
// stops only at these runs above 1 GB/s; one that stopped at every f, l and
// m (the first characters) did not.
enum Key : unsigned char { kNoKey, kFontSizeKey, kLineHeightKey, kMarginsKey };
struct KeyTable {
  Key key[256] = {};
  constexpr KeyTable() {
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

// ; and the characters that mark a family or size text as no declaration
// of its own (rules 3, 4 and 6).
struct SpecialTable {
  bool special[256] = {};
  constexpr SpecialTable() {
    for (unsigned char c : std::string_view(";{}")) special[c] = true;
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
//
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

// The two replacement texts for one quote.
struct Replacements {
  std::string prop, mono;
  Replacements(const FontChoice& fonts, char quote) {
    prop.append("font-family:").append(1, quote).append(fonts.prop_name).append(1, quote);
    prop.append("; font-size:").append(fonts.prop_size).append("pt;");
    mono.append("font-family:").append(1, quote).append(fonts.mono_name).append(1, quote);
    mono.append("; font-size:").append(fonts.mono_size).append("pt; ");
  }
};

// A style found in a tag, rewritten once the tag is known to end.
struct StyleValue {
  std::size_t from, to;  // in the body
  bool single_quoted;
  bool break_follows;  // replacement 4 applies at its end
};

class Rewriter {
 public:
  Rewriter(std::string_view body, const FontChoice& fonts, RewriteListener* listener)
      : body_(body), in_single_quotes_(fonts, '"'), elsewhere_(fonts, '\''), listener_(listener) {}

  std::string Run();

 private:
  // Reads the tag that begins at body_[lt] (rule 0 b-c): the position after
  // its end, or npos when it does not end.  Its style attributes go into
  // tag_styles_; `opens_sheet` tells whether it is a <style> tag.
  std::size_t ReadTag(std::size_t lt, bool* opens_sheet);
  // Rules 1-9 in body_[from, to), copied with the text before it.
  void RewriteStyle(std::size_t from, std::size_t to, bool single_quoted, bool break_follows);
  // Rule 1 in `style`: true with its new text in fixed_, false when nothing
  // changes.
  bool MakeFixedReplacements(std::string_view style, bool break_follows);
  // Rules 2-9 in `style`: replace(from, to, with, monospace) for each pair
  // style[from, to) that becomes `with`, in order.
  template <typename Replace>
  void ForEachPair(std::string_view style, const Replacements& texts, Replace&& replace) const;

  std::string_view body_;
  Replacements in_single_quotes_, elsewhere_;
  RewriteListener* listener_;
  std::string out_;  // the result for body_[0, copy_from_)
  std::size_t copy_from_ = 0;
  std::vector<StyleValue> tag_styles_;     // in the current tag
  std::vector<FixedMatch> fixed_matches_;  // in the current style
  std::string fixed_;                      // the current style after rule 1
};

std::string Rewriter::Run() {
  const std::size_t n = body_.size();
  out_.reserve(n + n / 8 + elsewhere_.prop.size() + elsewhere_.mono.size());
  const char* p = body_.data();
  for (std::size_t pos = 0; pos < n;) {
    const void* lt = std::memchr(p + pos, '<', n - pos);
    if (lt == nullptr) break;
    bool opens_sheet = false;
    const std::size_t end = ReadTag(static_cast<const char*>(lt) - p, &opens_sheet);
    if (end == npos) break;  // the rest is text
    for (const StyleValue& style : tag_styles_) {
      RewriteStyle(style.from, style.to, style.single_quoted, style.break_follows);
    }
    pos = end;
    if (!opens_sheet) continue;
    std::size_t close = end;
    for (;;) {
      const void* next = std::memchr(p + close, '<', n - close);
      if (next == nullptr) {
        close = npos;
        break;
      }
      close = static_cast<const char*>(next) - p;
      if (HasAtAnyCase(body_, close, "</style")) break;
      ++close;
    }
    if (close == npos) break;  // a sheet that does not end: the rest is text
    RewriteStyle(end, close, false, false);
    pos = close;
  }
  out_.append(body_, copy_from_);
  return std::move(out_);
}

std::size_t Rewriter::ReadTag(std::size_t lt, bool* opens_sheet) {
  tag_styles_.clear();
  const std::string_view body = body_;
  const std::size_t n = body.size();
  std::size_t i = lt + 1;
  if (HasAt(body, i, "!--")) {
    const std::size_t end = body.find("-->", i + 3);
    return end == npos ? npos : end + 3;
  }
  if (i < n && body[i] == '!') {
    const std::size_t end = body.find('>', i);
    return end == npos ? npos : end + 1;
  }
  const std::size_t name_from = i;
  if (i < n && body[i] == '/') ++i;
  while (i < n && !IsBlank(body[i]) && body[i] != '/' && body[i] != '>') ++i;
  *opens_sheet = i - name_from == 5 && HasAtAnyCase(body, name_from, "style");
  for (;;) {
    while (i < n && (IsBlank(body[i]) || body[i] == '/')) ++i;
    if (i >= n) return npos;
    if (body[i] == '>') return i + 1;
    const std::size_t name = i;
    while (i < n && !IsBlank(body[i]) && body[i] != '/' && body[i] != '>' && body[i] != '=') ++i;
    const bool is_style = i - name == 5 && HasAtAnyCase(body, name, "style");
    std::size_t j = i;
    while (j < n && IsBlank(body[j])) ++j;
    if (j >= n) return npos;
    if (body[j] != '=') {  // no value: j is where the next attribute begins
      i = j;
      continue;
    }
    ++j;
    while (j < n && IsBlank(body[j])) ++j;
    if (j >= n) return npos;
    StyleValue value{};
    const char quote = body[j];
    if (quote == '"' || quote == '\'') {
      const void* close = std::memchr(body.data() + j + 1, quote, n - j - 1);
      if (close == nullptr) return npos;
      value.from = j + 1;
      value.to = static_cast<const char*>(close) - body.data();
      value.single_quoted = quote == '\'';
      value.break_follows = quote == '"' && HasAt(body, value.to, kBreakTags);
      i = value.to + 1;
    } else {
      value.from = j;
      while (j < n && !IsBlank(body[j]) && body[j] != '>') ++j;
      value.to = j;
      i = j;
    }
    if (is_style) tag_styles_.push_back(value);
  }
}

void Rewriter::RewriteStyle(std::size_t from, std::size_t to, bool single_quoted,
                            bool break_follows) {
  const std::string_view style = body_.substr(from, to - from);
  const bool fixed = MakeFixedReplacements(style, break_follows);
  const std::string_view text = fixed ? std::string_view(fixed_) : style;
  const Replacements& texts = single_quoted ? in_single_quotes_ : elsewhere_;
  // The new style is written straight into the result, once it is known to
  // differ: what comes before it first.
  std::size_t start = npos;
  auto begin = [&] {
    if (start != npos) return;
    out_.append(body_, copy_from_, from - copy_from_);
    start = out_.size();
  };
  if (fixed) begin();
  std::size_t copied = 0;
  ForEachPair(text, texts,
              [&](std::size_t pair_from, std::size_t pair_to, const std::string& with, bool mono) {
                if (listener_ != nullptr) {
                  const std::size_t family = pair_from + kFamilyText.size();
                  listener_->PairRewritten(text.substr(pair_from, pair_to - pair_from),
                                           text.substr(family, text.find(';', family) - family),
                                           mono, with);
                }
                begin();
                out_.append(text, copied, pair_from - copied).append(with);
                copied = pair_to;
              });
  if (start == npos) return;  // nothing changed
  out_.append(text, copied);
  copy_from_ = to;
  if (listener_ != nullptr) listener_->StyleChanged(style, std::string_view(out_).substr(start));
}

bool Rewriter::MakeFixedReplacements(std::string_view style, bool break_follows) {
  fixed_matches_.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(style.data());
  const std::size_t n = style.size();
  // Matches never overlap (see above), so each one's key comes after the
  // one before it ends; and no key before its place can end one.
  for (std::size_t i = 0;; ++i) {
    // Four bytes a step while none is a key, as most are not.
    while (n - i >= 4 && (kKeys.key[p[i]] | kKeys.key[p[i + 1]] | kKeys.key[p[i + 2]] |
                          kKeys.key[p[i + 3]]) == kNoKey) {
      i += 4;
    }
    while (i < n && kKeys.key[p[i]] == kNoKey) ++i;
    if (i >= n) break;
    switch (kKeys.key[p[i]]) {
      case kNoKey:
        break;
      case kFontSizeKey:
        if (i < kFontSizeKeyAt) break;
        if (const FixedText* size = FontSizeAt(style, i - kFontSizeKeyAt)) {
          fixed_matches_.push_back({i - kFontSizeKeyAt, size});
        }
        break;
      case kLineHeightKey:
        if (i >= kLineHeightKeyAt && HasAt(style, i - kLineHeightKeyAt, kLineHeight.from) &&
            IsDeclarationName(style, i - kLineHeightKeyAt, kLineHeight.from.size())) {
          fixed_matches_.push_back({i - kLineHeightKeyAt, &kLineHeight});
        }
        break;
      case kMarginsKey:
        if (i >= kMarginsKeyAt && HasAt(style, i - kMarginsKeyAt, kMargins.from)) {
          fixed_matches_.push_back({i - kMarginsKeyAt, &kMargins});
        }
        break;
    }
  }
  const bool changed = !fixed_matches_.empty();
  if (changed) {
    fixed_.clear();
    std::size_t copied = 0;
    for (const FixedMatch& match : fixed_matches_) {
      fixed_.append(style, copied, match.at - copied).append(match.text->to);
      copied = match.at + match.text->from.size();
    }
    fixed_.append(style, copied);
  }
  // Replacement 4, on the text that 1-3 left (5 and 6 never end in it).
  const std::string_view text = changed ? std::string_view(fixed_) : style;
  if (!break_follows || !EndsWithBreakSize(text)) return changed;
  if (!changed) fixed_.assign(style);
  fixed_.erase(fixed_.size() - kBreakValueEnd.size(), 1);
  return true;
}

template <typename Replace>
void Rewriter::ForEachPair(std::string_view style, const Replacements& texts,
                           Replace&& replace) const {
  SpecialFinder family_end(style), size_end(style);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t family = style.find(kFamilyText, pos);
    if (family == npos) return;
    const std::size_t after_family = family + kFamilyText.size();
    pos = after_family;
    // Rule 2: the name stands whole.
    if (!NameStartsAt(style, family)) continue;
    // Rules 3 and 4.
    const std::size_t semi = family_end.From(after_family);
    if (semi == npos) return;
    if (style[semi] != ';') continue;
    // Rule 5.
    if (!HasAt(style, semi, kSizeStart)) continue;
    // Rule 6.
    const std::size_t semi2 = size_end.From(semi + kSizeStart.size());
    if (semi2 == npos) return;
    if (style[semi2] != ';') continue;
    // Rule 7.  Neither text holds a ";" past the pair's own (names hold
    // none), so neither comparison reads further than the pair.
    if (HasAt(style, family, texts.mono)) {
      pos = family + texts.mono.size();
      continue;
    }
    if (HasAt(style, family, texts.prop)) {
      pos = family + texts.prop.size();
      continue;
    }
    // Rules 8 and 9.
    const bool mono = IsMonospaceFamily(style.substr(family, semi - family));
    replace(family, semi2 + 1, mono ? texts.mono : texts.prop, mono);
    pos = semi2 + 1;
  }
}

}  // namespace

std::string RewriteFontDeclarations(std::string_view body, const FontChoice& fonts,
                                    RewriteListener* listener) {
  return Rewriter(body, fonts, listener).Run();
}

}  // namespace fonttool
