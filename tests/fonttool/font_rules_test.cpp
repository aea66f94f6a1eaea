// SPDX-License-Identifier: GPL-3.0-or-later
// Tables of cases for the rewriting rules.  Every case is
// checked against the one-pass function and the plain reference.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_rules.h"
#include "reference_rules.h"

namespace {

using fonttool::FontChoice;
using fonttool::RewriteFontDeclarations;

// The fields run proportional name, proportional size, monospace name, monospace size. Sizes are
// strings without a unit, since the rewritten text adds pt itself. Any change here has to be
// carried into kProp and kMono below, which spell out the resulting text by hand.
const FontChoice kStd{"Arial", "11", "Courier New", "10"};
// The exact text a proportional pair becomes under kStd. It ends at the semicolon, with no blank
// after it, unlike the monospace text.
const std::string kProp = "font-family:'Arial'; font-size:11pt;";
// The trailing blank belongs to the monospace text. Where the source already had a blank after the
// pair, the expected result therefore holds two: kMono + " font-weight:400;" is right and not a
// typing slip.
const std::string kMono = "font-family:'Courier New'; font-size:10pt; ";

// One row of a table. The tables fill it by position, so the order of the fields matters.
struct Case {
  // Kept as a bare pointer, so it must outlive the table. The string literals used in the rows do.
  const char* name;
  std::string body;
  std::string expected;
  // Stands last with a default so that most rows can leave it out. A row that needs other fonts
  // gives a fourth value, and its expected text must then be spelled out with those fonts instead
  // of kProp and kMono.
  FontChoice fonts = kStd;
};

// The body held in a span, as Qt writes it: the text around a declaration
// never starts the body.
std::string Span(const std::string& style) { return "<span style=\" " + style + "\">x</span>"; }

// The text in one style attribute of a paragraph.
std::string Style(const std::string& style) { return "<p style=\"" + style + "\">"; }

// Counts its own copy of times down, so zero or a negative number gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  while (times-- > 0) out += text;
  return out;
}

// For input the rules must leave byte for byte as it is. The row always runs with kStd, because
// fonts is not given here.
Case Unchanged(const char* name, const std::string& body) { return {name, body, body}; }

// Both implementations are held against the literal expected text and not against each other, so a
// mistake they share still fails. The checks are EXPECT, so one bad row does not hide the rows
// after it.
void CheckTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the row's name to a failure message. Without it every failure would point at the same
    // two lines below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RewriteFontDeclarations(c.body, c.fonts), c.expected);
    EXPECT_EQ(reference::Rewrite(c.body, c.fonts), c.expected);
  }
}

// These rows fix the shape of a pair: lower-case font-family:, a family up to its semicolon,
// exactly one blank, then font-size: and a size up to its own semicolon. No blank, two blanks, a
// tab or a missing last semicolon all leave the text alone.
TEST(EdgeCases, Table) {
  // The whole family text is searched for a monospace fragment, so 'Arial', 'Courier New' counts
  // as monospace although Arial comes first. Letter case is ignored in that search but not in the
  // name font-family:. A size of medium first becomes 10pt through the fixed replacements, and the
  // pair is then rewritten to 11pt.
  CheckTable({
      {"empty body", "", ""},
      {"no font-family: only the fixed replacements", Span("font-size:medium; line-height:120%"),
       Span("font-size:10pt; dummytag:120%")},
      {"monospace family", Span("font-family:'DejaVu Sans Mono'; font-size:9pt; font-weight:400;"),
       Span(kMono + " font-weight:400;")},
      {"proportional family", Span("font-family:'Arial'; font-size:10pt; font-weight:400;"),
       Span(kProp + " font-weight:400;")},
      {"unquoted family", Span("font-family:Arial; font-size:10pt;"), Span(kProp)},
      {"fallback list naming a monospace face",
       Span("font-family:'Arial', 'Courier New'; font-size:10pt;"), Span(kMono)},
      {"letter case of the family", Span("font-family:'LUCIDA CONSOLE'; font-size:8pt;"),
       Span(kMono)},
      {"letter case of font-family:", Span("FONT-FAMILY:'Arial'; font-size:10pt;"),
       Span("FONT-FAMILY:'Arial'; font-size:10pt;")},
      {"no size", Span("font-family:'Arial'; color:#000000;"),
       Span("font-family:'Arial'; color:#000000;")},
      {"no blank", Span("font-family:'Arial';font-size:10pt;"),
       Span("font-family:'Arial';font-size:10pt;")},
      {"two blanks", Span("font-family:'Arial';  font-size:10pt;"),
       Span("font-family:'Arial';  font-size:10pt;")},
      {"tab", Span("font-family:'Arial';\tfont-size:10pt;"),
       Span("font-family:'Arial';\tfont-size:10pt;")},
      {"size medium", Span("font-family:'Arial'; font-size:medium;"), Span(kProp)},
      {"no final semicolon at the end of the style", Style("x font-family:'Arial'; font-size:10pt"),
       Style("x font-family:'Arial'; font-size:10pt")},
      // The old per-declaration steps skipped the second pair (their next search started 9
      // characters past the new text); rule 9 goes on right after the new text.
      {"two adjacent pairs: both rewritten",
       Style(
           "x font-family:'Times New Roman'; font-size:12pt;font-family:'Arial'; font-size:10pt;"),
       Style("x " + kProp + kProp)},
  });
}

// Rule 0: only styles change; text, comments, tag names and other
// attributes never do, whatever they hold.
TEST(StylesOnly, Table) {
  // Differs from kProp in both the quotes and the size, so a rewrite in the wrong place cannot go
  // unnoticed.
  const std::string pair = "font-family:Arial; font-size:12pt;";
  // The tail that marks an empty line. Its first character closes the style attribute, so it has
  // to be joined to a style value that is still open. A font-size:10pt; directly before it becomes
  // 0pt.
  const std::string br = "\"><br /></span></p>";
  // Most rows put text that would be rewritten in a style somewhere else and expect no change. The
  // mixed rows hold both: in a paragraph with line-height:1 in its style and line-height in its
  // text, only the first becomes dummytag. Where a tag, a quote or a comment is never closed, what
  // follows its start is left as it is, even if it looks like a complete style attribute.
  CheckTable({
      Unchanged("a plain-text note", "set line-height to 1.5; " + pair + " font-size:small;"),
      Unchanged("fixed texts in a paragraph's text",
                "<p>font-size:small; font-size:medium; font-size:large; line-height "
                "margin-top:12px; margin-bottom:12px;</p>"),
      Unchanged("a pair in a paragraph's text", "<p>Use " + pair + " in the style sheet.</p>"),
      {"the same texts in a style and in text",
       "<p style=\"line-height:1; " + pair + "\">line-height " + pair + "</p>",
       "<p style=\"dummytag:1; " + kProp + "\">line-height " + pair + "</p>"},
      {"a pair in text between two in styles", Span(pair) + " " + pair + " " + Span(pair),
       Span(kProp) + " " + pair + " " + Span(kProp)},
      Unchanged("an empty line's end whose size is text", "<p>font-size:10pt;" + br),
      {"an empty line's end after a style", "<p><span style=\" font-size:10pt;" + br,
       "<p><span style=\" font-size:0pt;" + br},
      Unchanged("the empty line's end after another attribute",
                "<p><span title=\" font-size:10pt;" + br),
      Unchanged("the empty line's end with text before its tags",
                "<span style=\" font-size:10pt;\">x<br /></span></p>"),
      Unchanged("the empty line's end in a style sheet",
                "<style>p { font-size:10pt;" + br + "</style>"),
      Unchanged("a < with no > after it is text", "<p>a</p>< " + pair + " line-height"),
      Unchanged("a > in text is text", "<p>a > " + pair + " b</p>"),
      {"a < inside a value", "<p title=\"a<b\" style=\"" + pair + "\">",
       "<p title=\"a<b\" style=\"" + kProp + "\">"},
      Unchanged("tag names and other attributes", "<line-height data=\"font-size:large;\" " +
                                                      std::string("font-size:small;") +
                                                      " x='margin-top:12px; margin-bottom:12px;'>"),
      Unchanged("a link, an image and a title",
                "<a href=\"https://x.test/CSS/line-height\" title=\"" + pair +
                    "\"><img src=\"font-size:medium;.png\" alt='font-size:small;' /></a>"),
      Unchanged("a comment", "<!-- <p style=\"" + pair + "\"> line-height -->" + pair),
      {"a comment ends at its -->, not at a >", "<!-- a > b --><p style=\"" + pair + "\">",
       "<!-- a > b --><p style=\"" + kProp + "\">"},
      Unchanged("a comment without its end", "<!-- x --<p style=\"" + pair + "\">"),
      Unchanged("<!--> does not end the comment", "<!--><p style=\"" + pair + "\">"),
      Unchanged("a declaration", "<!DOCTYPE x \"" + pair + "\">"),
      Unchanged("a style attribute of a tag that does not end",
                "<p style=\"" + pair + "\" title=\"a>b"),
      Unchanged("a quote never closed", "<p title=\"a><span style='" + pair + "'>"),
  });
}

// Rule 0: tags are read with their quotes.
TEST(StylesOnly, Quotes) {
  const std::string pair = "font-family:Arial; font-size:12pt;";
  // Inside a style attribute written with single quotes the family gets double quotes, since a
  // single quote would end the attribute value early.
  const std::string prop_dq = "font-family:\"Arial\"; font-size:11pt;";
  // Keeps the trailing blank of the monospace text, so " color:red" after it gives two blanks here
  // as well.
  const std::string mono_dq = "font-family:\"Courier New\"; font-size:10pt; ";
  // The quote around the family is chosen for each attribute: a tag with one style in double
  // quotes and one in single quotes gets kProp in the first and prop_dq in the second. An unquoted
  // value ends at a blank, and a pair needs a blank between its halves, so only the fixed
  // replacements can apply there. Blanks, tabs and line breaks around = are accepted and kept.
  CheckTable({
      {"a > in a quoted value does not end the tag",
       "<span title=\"a>b\" style=\"" + pair + "\">x</span>",
       "<span title=\"a>b\" style=\"" + kProp + "\">x</span>"},
      {"a > in a single-quoted value", "<span title='a>b' style=\"" + pair + "\">",
       "<span title='a>b' style=\"" + kProp + "\">"},
      {"single-quoted style: the family in double quotes",
       "<span style='font-family:Arial; font-size:10pt;'>x</span>",
       "<span style='" + prop_dq + "'>x</span>"},
      {"single-quoted style, monospace, double-quoted family",
       "<span style='font-family:\"DejaVu Sans Mono\"; font-size:9pt; color:red'>",
       "<span style='" + mono_dq + " color:red'>"},
      {"single-quoted style already rewritten", "<span style='" + prop_dq + "'>",
       "<span style='" + prop_dq + "'>"},
      {"unquoted style value: fixed replacements only", "<span style=font-size:small;>",
       "<span style=font-size:9pt;>"},
      {"attribute name in any case", "<SPAN STYLE = \"" + pair + "\">",
       "<SPAN STYLE = \"" + kProp + "\">"},
      {"style attributes of one tag", "<p style=\"" + pair + "\" class=x style='" + pair + "'>",
       "<p style=\"" + kProp + "\" class=x style='" + prop_dq + "'>"},
      Unchanged("an attribute named like style",
                "<p xstyle=\"" + pair + "\" style-x=\"" + pair + "\">"),
      {"attributes without values and blanks around =", "<td nowrap\tstyle\n=\n\"" + pair + "\"/>",
       "<td nowrap\tstyle\n=\n\"" + kProp + "\"/>"},
      {"an end tag's attributes are read too", "</p style=\"" + pair + "\">",
       "</p style=\"" + kProp + "\">"},
      {"a value right after another", "<p a=\"x\"style=\"" + pair + "\">",
       "<p a=\"x\"style=\"" + kProp + "\">"},
  });
}

// Rule 0 d: style sheets.
TEST(StylesOnly, StyleSheets) {
  const std::string pair = "font-family:Arial; font-size:12pt;";
  // The text between the style tag and its end tag is treated as style text, where > and quotes
  // have no tag meaning. In the row without a semicolon the family would run on to color:red; in
  // the next rule; the brace between them stops it. The paragraph after the sheet holds the same
  // pair and must not change.
  CheckTable({
      {"a style element",
       "<style type=\"text/css\">\np { " + pair + " line-height:1.2 }\n</style><p>" + pair + "</p>",
       "<style type=\"text/css\">\np { " + kProp + " dummytag:1.2 }\n</style><p>" + pair + "</p>"},
      {"a > and quotes in a sheet", "<STYLE>a > b { " + pair + " content:\"<\" }</Style>",
       "<STYLE>a > b { " + kProp + " content:\"<\" }</Style>"},
      Unchanged("a rule without ; before the next",
                "<style>p { font-family:Arial } q { color:red; font-size:9pt; }</style>"),
      Unchanged("a sheet that does not end", "<style>p { " + pair + " }"),
      Unchanged("an end tag named style opens nothing", "</style>p { " + pair + " }"),
      {"Qt's own sheet", "<style type=\"text/css\">\np, li { white-space: pre-wrap; }\n</style>",
       "<style type=\"text/css\">\np, li { white-space: pre-wrap; }\n</style>"},
  });
}

// Bodies written by Qt, and what the rules made of them before they read
// quotes: the same now.
TEST(StylesOnly, QtBodiesAsBefore) {
  // Each name stands for two files in QT_BODIES_DIR, the input name.html and the expected
  // name.rewritten.html. A new body needs both files and an entry here.
  for (const char* name : {"text_formats", "structures", "rewritten_before", "qt_style_mix"}) {
    SCOPED_TRACE(name);
    // Opens the file in binary mode so that line ends reach the comparison unchanged. The check is
    // EXPECT because the ASSERT macros cannot be used in a function that returns a value. A file
    // that cannot be opened is reported with its path and then read as empty text.
    auto read = [](const std::string& path) {
      std::ifstream file(path, std::ios::binary);
      EXPECT_TRUE(file) << path;
      std::stringstream text;
      text << file.rdbuf();
      return text.str();
    };
    const std::string folder = std::string(QT_BODIES_DIR) + "/" + name;
    const std::string body = read(folder + ".html");
    EXPECT_EQ(RewriteFontDeclarations(body, kStd), read(folder + ".rewritten.html"));
    // This comparison goes through reference::tags::Rewrite, while the tables call
    // reference::Rewrite.
    EXPECT_EQ(reference::tags::Rewrite(body, kStd), read(folder + ".rewritten.html"));
  }
}

TEST(RepeatedPairs, Table) {
  const std::string pair = "font-family:'DejaVu Sans Mono'; font-size:9pt;";
  // Inconsolata holds none of the monospace fragments. Once written, its pair would be judged
  // proportional if the family were tested again, so it stays monospace only because text that
  // already equals a replacement is recognised and skipped.
  const FontChoice inconsolata{"Arial", "11", "Inconsolata", "10"};
  const std::string mono_i = "font-family:'Inconsolata'; font-size:10pt; ";
  // The | is a neutral character that shows where the new text ends, so an extra or a missing
  // blank is easy to see. Names like Monotype Corsiva hold the fragment mono, so their own
  // proportional text must also be recognised and left on a second run. Sizes are copied as text
  // with pt added: 10.5 gives 10.5pt.
  CheckTable({
      // The old steps added one blank per copy at each visit.
      {"same monospace pair three times", Style(pair + "|" + pair + "|" + pair),
       Style(kMono + "|" + kMono + "|" + kMono)},
      // The old steps turned the copies proportional.
      {"monospace font without fragment, pair twice", Style(pair + "|" + pair),
       Style(mono_i + "|" + mono_i), inconsolata},
      {"monospace font without fragment, pair once", Style(pair), Style(mono_i), inconsolata},
      {"already rewritten with a fragment-less monospace font", Style(mono_i + "|"),
       Style(mono_i + "|"), inconsolata},
      {"proportional font named like a monospace one", Style("font-family:Times; font-size:9pt;|"),
       Style("font-family:'Monotype Corsiva'; font-size:11pt;|"),
       FontChoice{"Monotype Corsiva", "11", "Courier New", "10"}},
      {"proportional text of a fragment font is left on a second run",
       Style("font-family:'Monotype Corsiva'; font-size:11pt;|"),
       Style("font-family:'Monotype Corsiva'; font-size:11pt;|"),
       FontChoice{"Monotype Corsiva", "11", "Courier New", "10"}},
      {"sizes are text", Style("font-family:Times; font-size:9pt;"),
       Style("font-family:'Arial'; font-size:10.5pt;"), FontChoice{"Arial", "10.5", "Mono", "9"}},
      {"size with pt", Style("font-family:Times; font-size:9pt;"),
       Style("font-family:'Arial'; font-size:10ptpt;"), FontChoice{"Arial", "10pt", "Mono", "9"}},
      {"name with a quote", Style("font-family:Times; font-size:9pt;"),
       Style("font-family:'O'Neil'; font-size:11pt;"), FontChoice{"O'Neil", "11", "Mono", "9"}},
  });
}

TEST(FixedReplacements, Table) {
  const std::string br = "\"><br /></span></p>";
  const std::string span = "<p><span style=\"";
  // The order of the steps shows in the results. A medium before an empty line's end becomes 10pt
  // and then 0pt. With Arial 10 that 0pt no longer equals the proportional text, so the pair is
  // rewritten back to 10pt. In the margins row the size runs to the first semicolon and takes "9pt
  // margin-top:1px" with it, which leaves only margin-bottom:1px. Margins change only as an
  // adjacent top and bottom, so the lone third margin stays at 12px.
  CheckTable({
      {"small, medium, large", Style("font-size:small;font-size:medium;font-size:large;"),
       Style("font-size:9pt;font-size:10pt;font-size:12pt;")},
      {"empty line end", span + "font-size:10pt;" + br, span + "font-size:0pt;" + br},
      {"medium then the empty line end: 2 then 4", span + "font-size:medium;" + br,
       span + "font-size:0pt;" + br},
      {"line-height", "<p style=\"line-height:100%\">", "<p style=\"dummytag:100%\">"},
      {"margins", "<p style=\" margin-top:12px; margin-bottom:12px; margin-top:12px;\">",
       "<p style=\" margin-top:1px; margin-bottom:1px; margin-top:12px;\">"},
      {"pair with the empty line end", span + "font-family:'Arial'; font-size:10pt;" + br,
       span + kProp + br},
      {"pair with medium and the empty line end: size 10 is rewritten",
       span + "font-family:'Arial'; font-size:medium;" + br,
       span + "font-family:'Arial'; font-size:10pt;" + br, FontChoice{"Arial", "10", "Mono", "9"}},
      // Were the body read before the fixed replacements, the family would
      // be rewritten, and as a monospace one.
      {"pair with medium: reads the proportional text after replacement 2",
       Style("font-family:'Monotype'; font-size:medium;|"),
       Style("font-family:'Monotype'; font-size:10pt;|"),
       FontChoice{"Monotype", "10", "Mono", "9"}},
      {"pair whose size ends in the margins",
       Style("font-family:A; font-size:9pt margin-top:12px; margin-bottom:12px;|"),
       Style(kProp + " margin-bottom:1px;|")},
      {"line-height in the family text", Style("font-family:'line-height'; font-size:9pt;"),
       Style(kProp)},
      {"medium in the family text", Style("font-family:font-size:medium; font-size:9pt;"),
       Style(kProp)},
  });
}

TEST(Rules, NoSemicolon) {  // rules 3 and 6: the style's end comes first
  // A missing semicolon costs only the pair it belongs to: in the second row the first Times pair
  // is rewritten and the last one stays. The final row is 24000 characters of repeated names
  // without one semicolon and must come back unchanged.
  CheckTable({
      {"family without ;", Style(kProp + " font-family:Times font-size:9pt"),
       Style(kProp + " font-family:Times font-size:9pt")},
      {"size without ;",
       Style("font-family:Times; font-size:9pt; font-family:Times; font-size:9pt"),
       Style(kProp + " font-family:Times; font-size:9pt")},
      {"many families, no ; at all", Style(std::string(2000, 'x') + Repeat("font-family:", 2000)),
       Style(std::string(2000, 'x') + Repeat("font-family:", 2000))},
  });
}

TEST(Rules, Braces) {  // rules 4 and 6: no rule of a style sheet is swallowed
  // A { or } inside the family or the size makes the text no pair, while < and > are ordinary
  // characters there. A family cut off by the end of its style does not reach into the next tag:
  // in the row with two spans the first is left and the second is rewritten on its own.
  CheckTable({
      Unchanged("style without its ;, size in a later style",
                "<span style=\"font-family:Arial\">text</span><span style=\"color:red; "
                "font-size:9pt;\">"),
      Unchanged("braces", "<style>p { font-family:Arial } q { color:red; font-size:9pt; }</style>"),
      Unchanged("{ in the family", Style("font-family:Ar{ial; font-size:9pt;")),
      Unchanged("} in the size", Style("font-family:Arial; font-size:9pt}; x")),
      Unchanged("no ; after the size in its style",
                "<p style=\"font-family:Arial; font-size:9pt\">a;b</p>"),
      {"< and > in a family are part of it", Style("font-family:Arial<b>; font-size:9pt;"),
       Style(kProp)},
      {"family ended by its style, then a pair in the next tag",
       "<span style=\" font-family:Arial\"><span style=\"font-family:x; font-size:3pt;\">",
       "<span style=\" font-family:Arial\"><span style=\"" + kProp + "\">"},
      Unchanged("a family that ends its style, then a pair outside it",
                Style("font-family:A\" font-family:'X'; font-size:9pt;")),
  });
}

TEST(Rules, SizeCheck) {  // rule 5
  // After the family's semicolon the text must go on with a blank and lower-case font-size:. Two
  // rows end partway through that text, so the comparison has to stop at the style's end and not
  // read past it.
  CheckTable({
      Unchanged("other declaration", Style("font-family:A; font-weight:400;")),
      Unchanged("ends after the blank", Style("font-family:A; font-si")),
      Unchanged("ends after the ;", Style("font-family:A;")),
      Unchanged("upper case size", Style("font-family:A; FONT-SIZE:9pt;")),
  });
}

TEST(Rules, AlreadyReplaced) {  // rule 7
  const FontChoice same{"Arial", "11", "Arial", "11"};
  // Text that already equals a replacement is stepped over whole, including the monospace blank.
  // If that blank is missing, the text is not equal; the family is then tested, found monospace
  // and written again with the blank. The comparison sees the body after the fixed replacements,
  // so 'Monotype' with size small counts as the finished text for Monotype 9, although mono in the
  // name would otherwise make it monospace.
  CheckTable({
      {"monospace text", Style(kMono + "|"), Style(kMono + "|")},
      {"proportional text", Style(kProp + "|"), Style(kProp + "|")},
      {"monospace text without its blank: the blank is added",
       Style("font-family:'Courier New'; font-size:10pt;"), Style(kMono)},
      {"monospace text, then a pair", Style(kMono + "font-family:A; font-size:9pt;"),
       Style(kMono + kProp)},
      {"same text for both fonts, monospace tested first",
       Style("font-family:'Arial'; font-size:11pt; font-family:X; font-size:1pt;"),
       Style("font-family:'Arial'; font-size:11pt; font-family:'Arial'; font-size:11pt;"), same},
      {"proportional text after the fixed replacements",
       Style("font-family:'Monotype'; font-size:small;|"),
       Style("font-family:'Monotype'; font-size:9pt;|"), FontChoice{"Monotype", "9", "Mono", "9"}},
      {"monospace text after the fixed replacements, then a pair",
       Style("font-family:'Courier New'; font-size:medium; font-family:A; font-size:1pt;"),
       Style(kMono + kProp)},
      // The text reads the replacement only after replacement 5 shortened it
      // by 30: the inner "font-family:" (10 before the end of the new text)
      // stands 20 after its length in the original body.
      {"replacement text shortened by the fixed replacements",
       Style("font-family:'" + Repeat("line-height", 10) + "font-family:z'; font-size:pt;|"),
       Style("font-family:'" + Repeat("dummytag", 10) + "font-family:z'; font-size:pt;|"),
       FontChoice{"dummytagdummytagdummytagdummytagdummytagdummytagdummytagdummytagdummytagdummytag"
                  "font-family:z",
                  "", "Mono", "9"}},
      {"replacement text that holds font-family:",
       Style("font-family:'font-family:x'; font-size:9pt;|"),
       Style("font-family:'font-family:x'; font-size:9pt;|"),
       FontChoice{"font-family:x", "9", "Mono", "9"}},
      // The style ends before the blank of the monospace text.
      {"monospace text up to the style's end",
       "<p style=\"" + kMono.substr(0, kMono.size() - 1) + "\">", "<p style=\"" + kMono + "\">"},
  });
}

// Rules 1 and 2: a declaration's name stands whole, so the same letters
// inside a value, or inside another name, are left as they are.
TEST(Rules, DeclarationNamesStandWhole) {
  const std::string br = "\"><br /></span></p>";
  const std::string span = "<p><span style=\"";
  // A name counts when it is not part of a longer name and a colon follows it, with blanks allowed
  // between. A semicolon, a blank or a { may stand right before it, but the hyphen in
  // -qt-font-family makes it another name. Sizes must match whole too: 110pt does not count as
  // 10pt. Only the matched part is replaced, so "font-size : 10pt;" keeps its blanks and becomes
  // "font-size : 0pt;".
  CheckTable({
      Unchanged("line-height in a url", Style("background:url(/img/line-height.png);")),
      {"line-height in a url, then the declaration",
       Style("background:url(/img/line-height.png); line-height:1;"),
       Style("background:url(/img/line-height.png); dummytag:1;")},
      {"line-height with blanks before its colon", Style("color:red;line-height :2"),
       Style("color:red;dummytag :2")},
      Unchanged("line-height inside another name", Style("-qt-line-height-type:proportional;")),
      Unchanged("line-height as a value", Style("content:line-height;")),
      Unchanged("110pt before the empty line's end", span + "font-size:110pt;" + br),
      Unchanged("letter-spacing of 10pt before the empty line's end",
                span + "letter-spacing:10pt;" + br),
      Unchanged("another name ending in font-size", span + "-qt-font-size:10pt;" + br),
      {"font-size with blanks around its colon", span + "color:red; font-size : 10pt;" + br,
       span + "color:red; font-size : 0pt;" + br},
      Unchanged("-qt-font-family", Style("-qt-font-family:Times; font-size:9pt;")),
      Unchanged("x-font-family", Style("x-font-family:Times; font-size:9pt;")),
      {"-qt-font-family, then a pair",
       Style("-qt-font-family:Times; font-size:9pt; font-family:Times; font-size:9pt;"),
       Style("-qt-font-family:Times; font-size:9pt; " + kProp)},
      {"font-family right after a ;", Style("color:red;font-family:Times; font-size:9pt;"),
       Style("color:red;" + kProp)},
      {"font-family in a style sheet", "<style>p{font-family:Times; font-size:9pt;}</style>",
       "<style>p{" + kProp + "}</style>"},
  });
}

TEST(Rules, MonospaceTest) {  // rule 8
  std::vector<Case> cases;
  // Each face is put behind "X " so that the fragment has to be found inside the name and not only
  // at its start.
  for (const char* face : {"Mono", "Menlo", "Monaco", "Osaka", "PCMyungjo", "Courier", "Console",
                           "Consolas", "American Typewriter"}) {
    cases.push_back(
        {face, Style("font-family:'X " + std::string(face) + "'; font-size:9pt;"), Style(kMono)});
  }
  // U+212A is the Kelvin sign, whose lower-case form is a plain k, so this name reads as osaka.
  cases.push_back({"Kelvin sign", Style("font-family:'OSA\u212AA'; font-size:9pt;"), Style(kMono)});
  cases.push_back(
      {"capital I with dot", Style("font-family:'COUR\u0130ER'; font-size:9pt;"), Style(kMono)});
  // No such folding for other letters: the cedilla stays, so the name does not hold courier and is
  // proportional.
  cases.push_back(
      {"other capitals stay", Style("font-family:'\u00C7OURIER'; font-size:9pt;"), Style(kProp)});
  cases.push_back(
      {"generic fallback", Style("font-family:'Fira', monospace; font-size:9pt;"), Style(kMono)});
  // Only the family text is searched, so mono in the size has no effect.
  cases.push_back(
      {"fragment in the size only", Style("font-family:'Arial'; font-size:mono;"), Style(kProp)});
  // The t that ends line-height is also the first letter of typewriter. Were the fixed replacement
  // made here, the name would read dummytagypewriter and the pair would turn out proportional.
  cases.push_back({"line-height in a name is no declaration's: the fragment stands",
                   Style("font-family:'line-heightypewriter'; font-size:9pt;"), Style(kMono)});
  CheckTable(cases);
}

TEST(Rules, Continuation) {  // rule 9
  // The search goes on right after the new text. In the first row the middle pair is monospace, so
  // its blank ends up directly before the next font-family:. In the second row the size runs up to
  // the semicolon after B, so "font-family:B" goes with it and " font-size:8pt;" is left over.
  CheckTable({
      {"pairs directly after each other",
       Style("font-family:A; font-size:1pt;font-family:Courier; font-size:2pt;font-family:B; "
             "font-size:3pt;"),
       Style(kProp + kMono + kProp)},
      {"a family inside the size text is part of the pair",
       Style("font-family:A; font-size:9pt font-family:B; font-size:8pt;"),
       Style(kProp + " font-size:8pt;")},
      {"a family inside the family text", Style("font-family:A font-family:B; font-size:8pt;"),
       Style(kProp)},
  });
}

TEST(Rules, NonAscii) {
  const FontChoice names{"Grüße Sans", "11", "等幅 Mono", "10"};
  const std::string prop = "font-family:'Grüße Sans'; font-size:11pt;";
  const std::string mono = "font-family:'等幅 Mono'; font-size:10pt; ";
  // Family tests and copying must keep multi-byte characters whole. The first row has characters
  // of several bytes before, inside and between the pairs, and picks the monospace text by the
  // ASCII fragment Courier next to a non-ASCII character.
  CheckTable({
      {"non-ASCII names",
       Style("Ä font-family:'東京'; font-size:9pt;|font-family:'Ⅻ Courier'; font-size:9pt;|"),
       Style("Ä " + prop + "|" + mono + "|"), names},
      {"second run keeps them", Style("Ä " + prop + "|" + mono + "|"),
       Style("Ä " + prop + "|" + mono + "|"), names},
      {"non-ASCII text around", "ü" + Style("font-family:'ß'; font-size:9pt;ü") + "ü",
       "ü" + Style(kProp + "ü") + "ü"},
  });
}

TEST(Idempotence, SecondRunChangesNothing) {
  // The last body goes through three steps: medium becomes 10pt, the empty line's end makes it
  // 0pt, and the family then gives the Courier New text at 10pt. The blank that ends this text now
  // stands between the size and the closing quote, so the empty line replacement no longer matches
  // on the next run.
  const std::vector<std::pair<std::string, FontChoice>> bodies = {
      {"<p style=\" margin-top:12px; margin-bottom:12px; line-height:1\"><span style=\" "
       "font-family:'Sans'; font-size:medium; font-weight:600;\">a</span><span style=\" "
       "font-family:'Courier New'; font-size:9pt;\"><br /></span></p>",
       kStd},
      {Style("font-family:'Courier New'; font-size:9pt;font-family:'Courier New'; font-size:9pt;"),
       FontChoice{"Arial", "11", "Inconsolata", "10"}},
      {"<p><span style=\"font-family:'DejaVu Sans Mono'; font-size:medium;\"><br /></span></p>",
       FontChoice{"Noto", "10", "Courier New", "10"}},
  };
  for (const auto& [body, fonts] : bodies) {
    SCOPED_TRACE(body);
    const std::string once = RewriteFontDeclarations(body, fonts);
    // Makes sure the first run changed something. A body that no rule touches would pass the next
    // check without testing anything.
    EXPECT_NE(once, body);
    EXPECT_EQ(RewriteFontDeclarations(once, fonts), once);
  }
}

TEST(Idempotence, Exceptions) {
  const std::string span = "<p><span style=\"";
  const std::string br = "\"><br /></span></p>";
  // Replacement 4 breaks proportional text of size 10 before an empty
  // line's end; on the next run the family is tested again, and a
  // proportional name with a fragment then gets the monospace text (rule 1
  // comes before rule 7).  With other names the rewrite gives the same text.
  const FontChoice corsiva{"Monotype Corsiva", "10", "Courier New", "10"};
  // With size 9 the empty line replacement does not apply on the first run. It first matches the
  // 10pt that this run writes.
  const std::string empty_line = span + "font-family:'X'; font-size:9pt;" + br;
  const std::string first = RewriteFontDeclarations(empty_line, corsiva);
  EXPECT_EQ(first, span + "font-family:'Monotype Corsiva'; font-size:10pt;" + br);
  // Here 10pt becomes 0pt, so the text no longer equals the proportional replacement. The family
  // is tested, mono is found in Monotype, and the pair turns to Courier New.
  const std::string second = RewriteFontDeclarations(first, corsiva);
  EXPECT_EQ(second, span + kMono + br);
  EXPECT_EQ(reference::Rewrite(first, corsiva), second);
  // From here on the result is stable: the monospace text is recognised, and its blank keeps the
  // empty line replacement from matching.
  EXPECT_EQ(RewriteFontDeclarations(second, corsiva), second);
  const FontChoice arial10{"Arial", "10", "Courier New", "10"};
  // The same path with a name that holds no fragment. The size goes to 0pt and the pair is judged
  // proportional again, which writes the same Arial text back.
  const std::string arial = RewriteFontDeclarations(empty_line, arial10);
  EXPECT_EQ(RewriteFontDeclarations(arial, arial10), arial);
}

TEST(Idempotence, NameHoldingLineHeight) {
  // A font name that holds line-height holds no declaration's name (rule
  // 1): the text the first run wrote stays as it is.  Only where the name
  // puts a ":" right after it does replacement 5 change that text, so that
  // rule 7 no longer finds it and the pair is tested again (rule 1 comes
  // before rule 7): the monospace text then gets its blank once more.
  struct Run {
    const char* name;
    FontChoice fonts;
    // first is both the expected result of the first run and the input of the second.
    std::string body, first, second;
  };
  const std::string mono_body = Style("font-family:'X Mono'; font-size:9pt;|");
  const std::string prop_body = Style("font-family:Times; font-size:9pt;|");
  const std::string mono_lh = "font-family:'Courier line-height'; font-size:10pt; ";
  // The name is split by line-height, so it holds no monospace fragment. On the second run it
  // stays only because the finished text is recognised.
  const std::string mono_split = "font-family:'Coline-heighturier'; font-size:10pt; ";
  const std::string prop_mono = "font-family:'Mono line-height'; font-size:11pt;";
  // With the colon, the second run turns the name into 'Courier dummytag:x', which no longer
  // equals the finished text. Courier makes it monospace again, and the new text with its own
  // blank lands before the blank left from the first run.
  const std::string mono_colon = "font-family:'Courier line-height:x'; font-size:10pt; ";
  const std::vector<Run> runs = {
      {"monospace name",
       {"Arial", "11", "Courier line-height", "10"},
       mono_body,
       Style(mono_lh + "|"),
       Style(mono_lh + "|")},
      {"monospace name with line-height inside its fragment",
       {"Arial", "11", "Coline-heighturier", "10"},
       mono_body,
       Style(mono_split + "|"),
       Style(mono_split + "|")},
      {"proportional name holding a fragment",
       {"Mono line-height", "11", "Courier New", "10"},
       prop_body,
       Style(prop_mono + "|"),
       Style(prop_mono + "|")},
      {"monospace name with line-height and a colon: a second blank",
       {"Arial", "11", "Courier line-height:x", "10"},
       mono_body,
       Style(mono_colon + "|"),
       Style(mono_colon + " |")},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(RewriteFontDeclarations(r.body, r.fonts), r.first);
    // Starts from the literal r.first and not from the output above, so a failed first run does
    // not carry over into this check.
    EXPECT_EQ(RewriteFontDeclarations(r.first, r.fonts), r.second);
    EXPECT_EQ(reference::Rewrite(r.first, r.fonts), r.second);
  }
}

}  // namespace
