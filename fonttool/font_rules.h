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
// 7. Text that already reads Mono or Prop was written by this tool: left as
//    it is, the scan goes on after it.
// 8. A family text that, lower-cased (A-Z, KELVIN SIGN and CAPITAL I WITH
//    DOT ABOVE), holds mono, menlo, monaco, osaka, pcmyung, courier,
//    console, consolas or typewriter is a monospace family.
// 9. The pair becomes Mono or Prop, and the scan goes on after the new text.
// It is made in one forward pass over the body, in time linear in its
// length, into one string reserved up front (it grows only where the
// replacement texts lengthen the body by more than an eighth); replaced text
// is never searched again.
std::string RewriteFontDeclarations(std::string_view body, const FontChoice& fonts);

}  // namespace fonttool
