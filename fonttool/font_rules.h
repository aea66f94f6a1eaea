// SPDX-License-Identifier: GPL-3.0-or-later
// The rewriting rules for one document body: fixed replacements, then every
// font-family / font-size declaration pair becomes the chosen proportional or
// monospace font.  Pure text in, text out: no I/O and no runtime objects.
#pragma once

#include <string>
#include <string_view>

namespace fonttool {

// The four font arguments of the command line, as UTF-8 text.
struct FontChoice {
  std::string_view prop_name;
  std::string_view prop_size;
  std::string_view mono_name;
  std::string_view mono_size;
};

// Returns the rewritten body.  `body` is UTF-8 text (the caller checks that
// it is valid); the result is UTF-8 whenever the body and the font names are.
//
// The rules, numbered as the code and tests refer to them.  With
//   Prop = "font-family:'" prop_name "'; font-size:" prop_size "pt;"
//   Mono = "font-family:'" mono_name "'; font-size:" mono_size "pt; "
// 0. Markup only.  A tag runs from a "<" to the next ">"; everything else in
//    the body is text, and no rule changes text.  A "<" with no ">" after
//    it is text.  A fixed replacement is made only where none of its
//    characters is text (so 10pt;"><br /></span></p>, which runs over
//    adjacent tags, still applies); a pair is rewritten only when its
//    "font-family:" lies inside a tag.  A body without tags stays as it is.
// 1. Six fixed replacements, in order, each over the whole body:
//    font-size:small; -> 9pt, medium; -> 10pt, large; -> 12pt;
//    10pt;"><br /></span></p> -> 0pt;...; line-height -> dummytag;
//    margin-top:12px; margin-bottom:12px; -> 1px each.
// 2. The scan starts at position 1 and finds the next "font-family:".
// 3. The family text runs up to, not including, the next ";" (none: the
//    scan ends).
// 4. A family text holding < > " { } is markup or document text, not a
//    declaration: left as it is, the scan goes on after its "font-family:".
// 5. The family's ";" must be followed by one blank and "font-size:",
//    otherwise it is left as it is.
// 6. The size text runs up to its ";" (none: the scan ends); one holding
//    markup leaves the pair as it is.
// 7. Where the tag, from the "font-family:" on, already reads Mono or Prop,
//    this tool wrote it: left as it is, the scan goes on after it.
// 8. A family text that, lower-cased (A-Z, KELVIN SIGN and CAPITAL I WITH
//    DOT ABOVE), holds mono, menlo, monaco, osaka, pcmyung, courier,
//    console, consolas or typewriter is a monospace family.
// 9. The pair becomes Mono or Prop, and the scan goes on after the new text.
// By rules 0, 4 and 6 a pair lies inside one tag.  A tag never begins with
// "font-family:", and the ">" that ends it comes before any ";" past it, so
// rule 2's start and the "none" of rules 3 and 6 never matter in markup.
//
// It is made in one forward pass over the body, tag by tag, in time linear
// in its length: replaced text is never searched again, and with names and
// sizes as Refont accepts them (no ";") no comparison reads further than
// the pair it is made for, so long names cost only their copies.
std::string RewriteFontDeclarations(std::string_view body, const FontChoice& fonts);

}  // namespace fonttool
