// SPDX-License-Identifier: GPL-3.0-or-later
// The rewriting rules for one document body: in the body's style
// declarations, fixed replacements, then every font-family / font-size
// declaration pair becomes the chosen proportional or monospace font.  Pure
// text in, text out: no I/O and no runtime objects.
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

// Told what the rules change, for a caller that shows it (the preview).
// The texts are only valid during the call.
class RewriteListener {
 public:
  virtual ~RewriteListener() = default;
  // A style (rule 0) that the rules change: as the body holds it, and as
  // they leave it.  Every replacement keeps the ";" of its text, so both
  // hold the same number of them, declaration for declaration.
  virtual void StyleChanged(std::string_view before, std::string_view after) = 0;
  // A pair that rule 9 replaces (after rule 1): its text, its family's
  // value (what follows "font-family:"), whether it became the monospace
  // text, and the text it became.
  virtual void PairRewritten(std::string_view pair, std::string_view family, bool monospace,
                             std::string_view replacement) = 0;
};

// Returns the rewritten body.  `body` is UTF-8 text (the caller checks that
// it is valid); the result is UTF-8 whenever the body and the font names are.
//
// The rules, numbered as the code and tests refer to them.  With
//   Prop = "font-family:" q prop_name q "; font-size:" prop_size "pt;"
//   Mono = "font-family:" q mono_name q "; font-size:" mono_size "pt; "
// where the quote q is ' , and " in a style attribute quoted with ' (so
// that the attribute stays whole):
// 0. Style declarations only.  The body is read as markup, with its quotes:
//    a. Text runs up to the next "<"; text is never changed.
//    b. "<!--" begins a comment, which runs to the next "-->" after it;
//       any other "<!" a declaration, which runs to the next ">".
//    c. Any other "<" begins a tag.  Its name runs up to a blank (space,
//       tab, LF, FF, CR), "/" or ">" (a "/" right after the "<" is part of
//       it).  Then come attributes: a name, up to a blank, "/", ">" or "=";
//       then, after an "=" with blanks around it allowed, a value.  A value
//       that begins with " or ' runs to the next same quote; any other
//       value to a blank or ">".  The tag ends at the first ">" that is not
//       inside a value.
//    d. After a tag named style (in any case), its content up to the next
//       "</style" (in any case) is a style sheet.
//    e. A comment, declaration, tag or style sheet that does not end makes
//       the rest of the body text.
//    The styles are the values of attributes named style (in any case) and
//    the style sheets.  Rules 1-9 act in each style on its own; everything
//    else (tag names, other attributes, comments, text) stays as it is.
// 1. Six fixed replacements, in order, each over the whole style:
//    font-size:small; -> 9pt, medium; -> 10pt, large; -> 12pt;
//    10pt;"><br /></span></p> -> 0pt;... where the "10pt;" is the value of
//    a declaration named font-size that ends the value of a style
//    attribute, and the rest follows it directly;
//    line-height -> dummytag where it is a declaration's name;
//    margin-top:12px; margin-bottom:12px; -> 1px each.
//    A declaration's name stands whole: no name character (A-Z, a-z, 0-9,
//    "-", "_", or a byte of a non-ASCII character) comes right before it,
//    and after it, past any blanks, comes ":"; its value follows, past any
//    blanks.  (So url(/img/line-height.png), font-size:110pt and
//    letter-spacing:10pt stay as they are.)
// 2. The scan finds the style's next "font-family:" that stands whole (no
//    name character right before it: -qt-font-family: is another name).
// 3. The family text runs up to, not including, the style's next ";"
//    (none: the scan of the style ends).
// 4. A family text holding { or } is no declaration of its own (a rule of
//    a style sheet that ends without ";"): left as it is, the scan goes on
//    after its "font-family:".
// 5. The family's ";" must be followed by one blank and "font-size:",
//    otherwise it is left as it is.
// 6. The size text runs up to the style's next ";" (none: the scan ends);
//    one holding { or } leaves the pair as it is.
// 7. Where the style, from the "font-family:" on, already reads Mono or
//    Prop, this tool wrote it: left as it is, the scan goes on after it.
// 8. A family text that, lower-cased (A-Z, KELVIN SIGN and CAPITAL I WITH
//    DOT ABOVE), holds mono, menlo, monaco, osaka, pcmyung, courier,
//    console, consolas or typewriter is a monospace family.
// 9. The pair becomes Mono or Prop, and the scan goes on after the new text.
// A body whose styles are all attribute values in double quotes, as Qt
// writes them, comes out as it did when the rules read every tag from "<"
// to the next ">" and acted on all of it.
//
// It is made in one forward pass over the body, in time linear in its
// length: replaced text is never searched again, and with names and sizes
// as Refont accepts them (no ";") no comparison reads further than the pair
// it is made for, so long names cost only their copies.
std::string RewriteFontDeclarations(std::string_view body, const FontChoice& fonts,
                                    RewriteListener* listener = nullptr);

}  // namespace fonttool
