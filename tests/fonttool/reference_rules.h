// SPDX-License-Identifier: GPL-3.0-or-later
// Plain, obviously-correct renderings of the rules, against which the
// one-pass RewriteFontDeclarations is checked.  Speed does not matter here.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "font_rules.h"

namespace reference {

inline const char* const kFragments[] = {"mono",    "menlo",   "monaco",   "osaka",     "pcmyung",
                                         "courier", "console", "consolas", "typewriter"};

// ------------------------------------------------------------- reading

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

inline std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

inline bool StartsWith(const std::string& text, std::size_t at, std::string_view what) {
  return text.size() >= at && text.compare(at, what.size(), what) == 0;
}

// One style of the body (rule 0): where it is and how it is quoted.
struct Style {
  std::size_t from, to;
  bool single_quoted = false;
  bool break_follows = false;  // "\"><br /></span></p>" right after it
};

// The tag at body[lt], read a character at a time in the states of rule 0
// c: its style attribute values into `styles`, whether it opens a style
// sheet, and the position after its ">" (npos: it does not end).
inline std::size_t ReadTag(const std::string& body, std::size_t lt, std::vector<Style>& styles,
                           bool& opens_sheet) {
  enum {
    kName,
    kBetween,
    kAttributeName,
    kAfterName,
    kBeforeValue,
    kQuoted,
    kUnquoted
  } state = kName;
  std::string name, attribute;
  char quote = 0;
  std::size_t value = 0;
  auto value_ends = [&](std::size_t at) {
    if (AsciiLower(attribute) == "style") {
      styles.push_back(
          {value, at, quote == '\'', quote == '"' && StartsWith(body, at, "\"><br /></span></p>")});
    }
  };
  for (std::size_t i = lt + 1; i < body.size(); ++i) {
    const char c = body[i];
    switch (state) {
      case kName:
        if (c == '>') {
          opens_sheet = AsciiLower(name) == "style";
          return i + 1;
        }
        if (IsBlank(c) || (c == '/' && i > lt + 1)) {
          state = kBetween;
        } else {
          name += c;
        }
        break;
      case kAfterName:
        if (IsBlank(c)) break;
        if (c == '=') {
          state = kBeforeValue;
          break;
        }
        // Another attribute begins with c; a '/' between a name and '='
        // leaves the name without a value, as HTML reads it.
        state = kBetween;
        [[fallthrough]];
      case kBetween:
        if (IsBlank(c) || c == '/') break;
        if (c == '>') {
          opens_sheet = AsciiLower(name) == "style";
          return i + 1;
        }
        attribute.clear();
        if (c == '=') {
          state = kBeforeValue;
        } else {
          attribute += c;
          state = kAttributeName;
        }
        break;
      case kAttributeName:
        if (c == '>') {
          opens_sheet = AsciiLower(name) == "style";
          return i + 1;
        }
        if (c == '/') {
          state = kBetween;
        } else if (IsBlank(c)) {
          state = kAfterName;
        } else if (c == '=') {
          state = kBeforeValue;
        } else {
          attribute += c;
        }
        break;
      case kBeforeValue:
        if (IsBlank(c)) break;
        quote = c == '"' || c == '\'' ? c : 0;
        value = quote ? i + 1 : i;
        if (c == '>') {
          value_ends(i);
          opens_sheet = AsciiLower(name) == "style";
          return i + 1;
        }
        state = quote ? kQuoted : kUnquoted;
        break;
      case kQuoted:
        if (c == quote) {
          value_ends(i);
          state = kBetween;
        }
        break;
      case kUnquoted:
        if (IsBlank(c) || c == '>') {
          value_ends(i);
          state = kBetween;
          if (c == '>') {
            opens_sheet = AsciiLower(name) == "style";
            return i + 1;
          }
        }
        break;
    }
  }
  return std::string::npos;
}

// Every style of the body, in order (rule 0).
inline std::vector<Style> Styles(const std::string& body) {
  std::vector<Style> styles;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '<') {
      ++i;
      continue;
    }
    std::size_t end;
    bool opens_sheet = false;
    if (StartsWith(body, i, "<!--")) {
      end = body.find("-->", i + 4);
      if (end != std::string::npos) end += 3;
    } else if (StartsWith(body, i, "<!")) {
      end = body.find('>', i + 1);
      if (end != std::string::npos) end += 1;
    } else {
      std::vector<Style> in_tag;
      end = ReadTag(body, i, in_tag, opens_sheet);
      if (end != std::string::npos) styles.insert(styles.end(), in_tag.begin(), in_tag.end());
    }
    if (end == std::string::npos) break;  // the rest is text
    i = end;
    if (opens_sheet) {
      const std::size_t close = AsciiLower(body).find("</style", end);
      if (close == std::string::npos) break;
      styles.push_back({end, close});
      i = close;
    }
  }
  return styles;
}

// The body without its styles: the stretches between them, in order.  A
// rewrite keeps it whole (rule 0), with names free of quotes, < and >.
inline std::vector<std::string> OutsideStyles(const std::string& body) {
  std::vector<std::string> outside;
  std::size_t done = 0;
  for (const Style& style : Styles(body)) {
    outside.push_back(body.substr(done, style.from - done));
    done = style.to;
  }
  outside.push_back(body.substr(done));
  return outside;
}

// ------------------------------------------------------------- the rules

// Rule 1: a declaration's name stands whole: no name character right before
// it, and ":" after it past any blanks.
inline bool IsNameCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80;
}
inline bool StartsWhole(const std::string& text, std::size_t at) {
  return at == 0 || !IsNameCharacter(text[at - 1]);
}
inline bool IsDeclarationName(const std::string& text, std::size_t at, std::size_t length) {
  const std::size_t colon = text.find_first_not_of(" \t\n\f\r", at + length);
  return StartsWhole(text, at) && colon != std::string::npos && text[colon] == ':';
}
// Whether text[0, end) ends with a font-size declaration whose value is "10pt;".
inline bool BreakSizeEndsAt(const std::string& text, std::size_t end) {
  const std::string head = text.substr(0, end);
  if (head.size() < 5 || head.compare(head.size() - 5, 5, "10pt;") != 0) return false;
  const std::size_t colon = head.find_last_not_of(" \t\n\f\r", head.size() - 6);
  if (colon == std::string::npos || head[colon] != ':' || colon == 0) return false;
  const std::size_t name_end = head.find_last_not_of(" \t\n\f\r", colon - 1);
  if (name_end == std::string::npos || name_end + 1 < 9) return false;
  const std::size_t name = name_end + 1 - 9;
  return head.compare(name, 9, "font-size") == 0 && StartsWhole(head, name);
}

// Every occurrence, left to right, without overlapping; the new text is
// not searched again (Python's unicode.replace).
inline std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done).append(to);
    done = at + from.size();
  }
  return out.append(text, done, std::string::npos);
}

// The same for the occurrences that are a declaration's name (rule 1).
inline std::string ReplaceNames(const std::string& text, std::string_view from,
                                std::string_view to) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done);
    out.append(IsDeclarationName(text, at, from.size()) ? to : from);
    done = at + from.size();
  }
  return out.append(text, done, std::string::npos);
}

inline std::string PropReplacement(const fonttool::FontChoice& f, char quote = '\'') {
  return "font-family:" + std::string(1, quote) + std::string(f.prop_name) + quote + "; " +
         "font-size:" + std::string(f.prop_size) + "pt;";
}
inline std::string MonoReplacement(const fonttool::FontChoice& f, char quote = '\'') {
  return "font-family:" + std::string(1, quote) + std::string(f.mono_name) + quote + "; " +
         "font-size:" + std::string(f.mono_size) + "pt; ";
}

// A-Z, U+212A KELVIN SIGN and U+0130 CAPITAL I WITH DOT ABOVE; nothing else.
inline std::string Lower(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out += 'k';
      i += 2;
    } else if (text.compare(i, 2, "\xC4\xB0") == 0) {
      out += 'i';
      i += 1;
    } else if (text[i] >= 'A' && text[i] <= 'Z') {
      out += static_cast<char>(text[i] - 'A' + 'a');
    } else {
      out += text[i];
    }
  }
  return out;
}

inline bool IsMonospace(const std::string& family) {
  const std::string lower = Lower(family);
  return std::any_of(std::begin(kFragments), std::end(kFragments),
                     [&](const char* f) { return lower.find(f) != std::string::npos; });
}

inline bool HasBrace(const std::string& text) {
  return text.find_first_of("{}") != std::string::npos;
}

// Rules 1-9 in one style, written as plainly as possible: six replace-alls,
// then the declaration scan, step by step, over what they left.
inline std::string RewriteStyle(std::string style, const Style& where,
                                const fonttool::FontChoice& fonts) {
  style = ReplaceAll(style, "font-size:small;", "font-size:9pt;");
  style = ReplaceAll(style, "font-size:medium;", "font-size:10pt;");
  style = ReplaceAll(style, "font-size:large;", "font-size:12pt;");
  if (where.break_follows && BreakSizeEndsAt(style, style.size())) {
    style.erase(style.size() - 5, 1);
  }
  style = ReplaceNames(style, "line-height", "dummytag");
  style = ReplaceAll(style, "margin-top:12px; margin-bottom:12px;",
                     "margin-top:1px; margin-bottom:1px;");
  const char quote = where.single_quoted ? '"' : '\'';
  const std::string prop = PropReplacement(fonts, quote);
  const std::string mono = MonoReplacement(fonts, quote);
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t family = style.find("font-family:", pos);
    if (family == std::string::npos) break;
    if (!StartsWhole(style, family)) {  // rule 2
      pos = family + 12;
      continue;
    }
    const std::size_t semi = style.find(';', family);
    if (semi == std::string::npos) break;  // rule 3
    const std::string family_text = style.substr(family, semi - family);
    if (HasBrace(family_text)) {  // rule 4
      pos = family + 12;
      continue;
    }
    if (style.compare(semi, 12, "; font-size:") != 0) {  // rule 5
      pos = family + 12;
      continue;
    }
    const std::size_t size = semi + 2;
    const std::size_t semi2 = style.find(';', size);
    if (semi2 == std::string::npos) break;  // rule 6
    if (HasBrace(style.substr(size, semi2 - size))) {
      pos = family + 12;
      continue;
    }
    if (StartsWith(style, family, mono)) {  // rule 7
      pos = family + mono.size();
      continue;
    }
    if (StartsWith(style, family, prop)) {
      pos = family + prop.size();
      continue;
    }
    const std::string& replacement = IsMonospace(family_text) ? mono : prop;  // rule 8
    out.append(style, copied, family - copied).append(replacement);           // rule 9
    copied = pos = semi2 + 1;
  }
  return out.append(style, copied, std::string::npos);
}

inline std::string Rewrite(std::string_view original, const fonttool::FontChoice& fonts) {
  const std::string body(original);
  std::string out;
  std::size_t done = 0;
  for (const Style& style : Styles(body)) {
    out.append(body, done, style.from - done);
    out += RewriteStyle(body.substr(style.from, style.to - style.from), style, fonts);
    done = style.to;
  }
  return out.append(body, done, std::string::npos);
}

// ------------------------------------------------------- earlier rules

// The rules as they stood before quotes were read: every tag from a "<" to
// the next ">" was markup, and the rules acted on all of it.  Bodies whose
// styles are all attribute values in double quotes, as Qt writes them,
// must come out as these made them.  Declaration names are read whole here
// too (rule 1), as they are since: Qt writes them so.
namespace tags {

// Which bytes of `text` lie inside a tag.
inline std::vector<bool> Markup(const std::string& text) {
  std::vector<bool> markup(text.size(), false);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') continue;
    const std::size_t end = text.find('>', i + 1);
    if (end == std::string::npos) break;
    std::fill(markup.begin() + static_cast<long>(i), markup.begin() + static_cast<long>(end) + 1,
              true);
    i = end;
  }
  return markup;
}

// Every occurrence that lies wholly in markup (or, with `everywhere`, every
// one) and for which `counts(text, at)` holds, left to right, without
// overlapping.
template <typename Counts>
inline std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to,
                              bool everywhere, Counts&& counts) {
  const std::vector<bool> markup = Markup(text);
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
    const bool in_markup =
        std::all_of(markup.begin() + static_cast<long>(at),
                    markup.begin() + static_cast<long>(at + from.size()), [](bool m) { return m; });
    out.append(text, done, at - done);
    out.append((in_markup || everywhere) && counts(text, at) ? to : from);
    done = at + from.size();
  }
  out.append(text, done, std::string::npos);
  return out;
}

inline std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to,
                              bool everywhere) {
  return ReplaceAll(text, from, to, everywhere, [](const std::string&, std::size_t) { return true; });
}

inline std::string FixedReplacements(std::string body, bool everywhere = false) {
  body = ReplaceAll(body, "font-size:small;", "font-size:9pt;", everywhere);
  body = ReplaceAll(body, "font-size:medium;", "font-size:10pt;", everywhere);
  body = ReplaceAll(body, "font-size:large;", "font-size:12pt;", everywhere);
  body = ReplaceAll(body, "10pt;\"><br /></span></p>", "0pt;\"><br /></span></p>", everywhere,
                    [](const std::string& text, std::size_t at) {
                      return BreakSizeEndsAt(text, at + 5);
                    });
  body = ReplaceAll(body, "line-height", "dummytag", everywhere,
                    [](const std::string& text, std::size_t at) {
                      return IsDeclarationName(text, at, 11);
                    });
  body = ReplaceAll(body, "margin-top:12px; margin-bottom:12px;",
                    "margin-top:1px; margin-bottom:1px;", everywhere);
  return body;
}

inline bool HasMarkup(const std::string& text) {
  return text.find_first_of("<>\"{}") != std::string::npos;
}

inline std::string Rewrite(std::string_view original, const fonttool::FontChoice& fonts) {
  const std::string body = FixedReplacements(std::string(original));
  const std::vector<bool> markup = Markup(body);
  const std::string prop = PropReplacement(fonts);
  const std::string mono = MonoReplacement(fonts);
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 1;
  for (;;) {
    const std::size_t family = body.find("font-family:", pos);
    if (family == std::string::npos) break;
    if (!markup[family] || !StartsWhole(body, family)) {
      pos = family + 12;
      continue;
    }
    const std::size_t semi = body.find(';', family);
    if (semi == std::string::npos) break;
    const std::string family_text = body.substr(family, semi - family);
    if (HasMarkup(family_text) || body.compare(semi, 12, "; font-size:") != 0) {
      pos = family + 12;
      continue;
    }
    const std::size_t size = semi + 2;
    const std::size_t semi2 = body.find(';', size);
    if (semi2 == std::string::npos) break;
    if (HasMarkup(body.substr(size, semi2 - size))) {
      pos = family + 12;
      continue;
    }
    const std::string tag_rest = body.substr(family, body.find('>', family) + 1 - family);
    if (tag_rest.compare(0, mono.size(), mono) == 0) {
      pos = family + mono.size();
      continue;
    }
    if (tag_rest.compare(0, prop.size(), prop) == 0) {
      pos = family + prop.size();
      continue;
    }
    const std::string& replacement = IsMonospace(family_text) ? mono : prop;
    out.append(body, copied, family - copied).append(replacement);
    copied = pos = semi2 + 1;
  }
  return out.append(body, copied, std::string::npos);
}

}  // namespace tags

// The first per-declaration steps (a replace-all of each pair found, over
// the whole body, text included), for ASCII bodies (a position is a byte),
// with Python's negative positions.  Gives up (returns "<endless>") where
// the steps never end.
inline std::string OldSteps(std::string_view original, const fonttool::FontChoice& fonts) {
  std::string body = tags::FixedReplacements(std::string(original), /*everywhere=*/true);
  const std::string prop = PropReplacement(fonts);
  const std::string mono = MonoReplacement(fonts);
  auto length = [&] { return static_cast<long>(body.size()); };
  auto find = [&](const std::string& what, long start) -> long {
    if (start < 0) start = std::max(0L, start + length());
    if (start > length()) return -1;
    const std::size_t at = body.find(what, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<long>(at);
  };
  auto part = [&](long a, long b) -> std::string {
    if (a < 0) a = std::max(0L, a + length());
    if (b < 0) b = std::max(0L, b + length());
    a = std::min(a, length());
    b = std::min(b, length());
    return a < b ? body.substr(a, b - a) : std::string();
  };
  long s = 1;
  for (int steps = 0;; ++steps) {
    if (steps > 100000) return "<endless>";
    s = find("font-family:", s);
    if (s == -1) break;
    long e = find(";", s + 2);
    const std::string family_part = part(s, e);
    const std::string to_test = Lower(family_part);
    bool use_mono = false;
    for (const char* fragment : kFragments) {
      const std::size_t at = to_test.find(fragment);
      if (at != std::string::npos && at > 0) {
        use_mono = true;
        break;
      }
    }
    s = e + 2;
    e = e + 12;
    if (part(s, e) == "font-size:") {
      e = find(";", s);
      const std::string pair = family_part + "; " + part(s, e) + ";";
      body = ReplaceAll(body, pair, use_mono ? mono : prop);
    }
    s = e;
  }
  return body;
}

}  // namespace reference
