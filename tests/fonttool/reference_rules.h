// SPDX-License-Identifier: GPL-3.0-or-later
// Plain, obviously-correct renderings of the rules, against which the
// one-pass RewriteFontDeclarations is checked.  Speed does not matter here.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "font_rules.h"

namespace reference {

inline const char* const kFragments[] = {"mono",    "menlo",   "monaco",   "osaka",     "pcmyung",
                                         "courier", "console", "consolas", "typewriter"};

// Rule 0: which bytes of `text` lie inside a tag (from a "<" to the next
// ">"; a "<" with no ">" after it is text).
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

// The text outside the tags, one string for each stretch between them, in
// order (rule 0: a rewrite keeps them all, with names free of < and >).
inline std::vector<std::string> TextStretches(const std::string& body) {
  const std::vector<bool> markup = Markup(body);
  std::vector<std::string> stretches(1);
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (!markup[i]) {
      stretches.back() += body[i];
    } else if (!stretches.back().empty()) {
      stretches.emplace_back();
    }
  }
  return stretches;
}

// Every occurrence that lies wholly in markup, left to right, without
// overlapping; the new text is not searched again.  With `everywhere`, text
// too (Python's unicode.replace, as the old steps had it).
inline std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to,
                              bool everywhere = false) {
  const std::vector<bool> markup = Markup(text);
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
    const bool in_markup =
        std::all_of(markup.begin() + static_cast<long>(at),
                    markup.begin() + static_cast<long>(at + from.size()), [](bool m) { return m; });
    out.append(text, done, at - done);
    out.append(in_markup || everywhere ? to : from);
    done = at + from.size();
  }
  out.append(text, done, std::string::npos);
  return out;
}

// Rule 1: the six fixed replacements, each over the whole body, in order.
inline std::string FixedReplacements(std::string body, bool everywhere = false) {
  body = ReplaceAll(body, "font-size:small;", "font-size:9pt;", everywhere);
  body = ReplaceAll(body, "font-size:medium;", "font-size:10pt;", everywhere);
  body = ReplaceAll(body, "font-size:large;", "font-size:12pt;", everywhere);
  body = ReplaceAll(body, "10pt;\"><br /></span></p>", "0pt;\"><br /></span></p>", everywhere);
  body = ReplaceAll(body, "line-height", "dummytag", everywhere);
  body = ReplaceAll(body, "margin-top:12px; margin-bottom:12px;",
                    "margin-top:1px; margin-bottom:1px;", everywhere);
  return body;
}

inline std::string PropReplacement(const fonttool::FontChoice& f) {
  return "font-family:'" + std::string(f.prop_name) + "'; " +
         "font-size:" + std::string(f.prop_size) + "pt;";
}
inline std::string MonoReplacement(const fonttool::FontChoice& f) {
  return "font-family:'" + std::string(f.mono_name) + "'; " +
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

inline bool HasMarkup(const std::string& text) {
  return text.find_first_of("<>\"{}") != std::string::npos;
}

// The rules written as plainly as possible: six replace-all passes, then the
// declaration scan, step by step, over what they left (F).  The tags are
// those of F; the result is F with the pairs replaced.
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
    if (!markup[family]) {  // rule 0
      pos = family + 12;
      continue;
    }
    const std::size_t semi = body.find(';', family);
    if (semi == std::string::npos) break;  // rule 3
    const std::string family_text = body.substr(family, semi - family);
    if (HasMarkup(family_text)) {  // rule 4
      pos = family + 12;
      continue;
    }
    if (body.compare(semi, 12, "; font-size:") != 0) {  // rule 5
      pos = family + 12;
      continue;
    }
    const std::size_t size = semi + 2;
    const std::size_t semi2 = body.find(';', size);
    if (semi2 == std::string::npos) break;  // rule 6
    if (HasMarkup(body.substr(size, semi2 - size))) {
      pos = family + 12;
      continue;
    }
    // Rule 7: the rest of the tag.
    const std::string tag_rest = body.substr(family, body.find('>', family) + 1 - family);
    if (tag_rest.compare(0, mono.size(), mono) == 0) {
      pos = family + mono.size();
      continue;
    }
    if (tag_rest.compare(0, prop.size(), prop) == 0) {
      pos = family + prop.size();
      continue;
    }
    const std::string& replacement = IsMonospace(family_text) ? mono : prop;  // rule 8
    out.append(body, copied, family - copied).append(replacement);            // rule 9
    copied = pos = semi2 + 1;
  }
  return out.append(body, copied, std::string::npos);
}

// The old per-declaration steps (a replace-all of each pair found), for ASCII bodies (a position is
// a byte), with Python's negative positions.  Gives up (returns "<endless>") where the steps never
// end.
inline std::string OldSteps(std::string_view original, const fonttool::FontChoice& fonts) {
  std::string body = FixedReplacements(std::string(original), /*everywhere=*/true);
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
