// Tables of cases for the rewriting rules.  Every case is
// checked against the one-pass function and the plain reference.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_rules.h"
#include "reference_rules.h"

namespace {

using fonttool::FontChoice;
using fonttool::RewriteFontDeclarations;

const FontChoice kStd{"Arial", "11", "Courier New", "10"};
const std::string kProp = "font-family:'Arial'; font-size:11pt;";
const std::string kMono = "font-family:'Courier New'; font-size:10pt; ";

struct Case {
  const char* name;
  std::string body;
  std::string expected;
  FontChoice fonts = kStd;
};

// The body held in a span, as Qt writes it: the text around a declaration
// never starts the body.
std::string Span(const std::string& style) { return "<span style=\" " + style + "\">x</span>"; }

std::string Repeat(const std::string& text, int times) {
  std::string out;
  while (times-- > 0) out += text;
  return out;
}

void CheckTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RewriteFontDeclarations(c.body, c.fonts), c.expected);
    EXPECT_EQ(reference::Rewrite(c.body, c.fonts), c.expected);
  }
}

TEST(EdgeCases, Table) {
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
      {"no final semicolon at the end", "<p>x font-family:'Arial'; font-size:10pt",
       "<p>x font-family:'Arial'; font-size:10pt"},
      {"font-family: at position 0", "font-family:'Times'; font-size:12pt; x",
       "font-family:'Times'; font-size:12pt; x"},
      // The old per-declaration steps skipped the second pair (their next search started 9
      // characters past the new text); rule 9 goes on right after the new text.
      {"two adjacent pairs: both rewritten",
       "x font-family:'Times New Roman'; font-size:12pt;font-family:'Arial'; font-size:10pt;",
       "x " + kProp + kProp},
  });
}

TEST(RepeatedPairs, Table) {
  const std::string pair = "font-family:'DejaVu Sans Mono'; font-size:9pt;";
  const FontChoice inconsolata{"Arial", "11", "Inconsolata", "10"};
  const std::string mono_i = "font-family:'Inconsolata'; font-size:10pt; ";
  CheckTable({
      // The old steps added one blank per copy at each visit.
      {"same monospace pair three times", "<p>" + pair + "|" + pair + "|" + pair,
       "<p>" + kMono + "|" + kMono + "|" + kMono},
      // The old steps turned the copies proportional.
      {"monospace font without fragment, pair twice", "<p>" + pair + "|" + pair,
       "<p>" + mono_i + "|" + mono_i, inconsolata},
      {"monospace font without fragment, pair once", "<p>" + pair, "<p>" + mono_i, inconsolata},
      {"already rewritten with a fragment-less monospace font", "<p>" + mono_i + "|",
       "<p>" + mono_i + "|", inconsolata},
      {"proportional font named like a monospace one", "<p>font-family:Times; font-size:9pt;|",
       "<p>font-family:'Monotype Corsiva'; font-size:11pt;|",
       FontChoice{"Monotype Corsiva", "11", "Courier New", "10"}},
      {"proportional text of a fragment font is left on a second run",
       "<p>font-family:'Monotype Corsiva'; font-size:11pt;|",
       "<p>font-family:'Monotype Corsiva'; font-size:11pt;|",
       FontChoice{"Monotype Corsiva", "11", "Courier New", "10"}},
      {"document text", "<p>Set line-height and font-family:Times; font-size:9pt; here</p>",
       "<p>Set dummytag and " + kProp + " here</p>"},
      {"sizes are text", "<p>font-family:Times; font-size:9pt;</p>",
       "<p>font-family:'Arial'; font-size:10.5pt;</p>", FontChoice{"Arial", "10.5", "Mono", "9"}},
      {"size with pt", "<p>font-family:Times; font-size:9pt;</p>",
       "<p>font-family:'Arial'; font-size:10ptpt;</p>", FontChoice{"Arial", "10pt", "Mono", "9"}},
      {"name with a quote", "<p>font-family:Times; font-size:9pt;</p>",
       "<p>font-family:'O'Neil'; font-size:11pt;</p>", FontChoice{"O'Neil", "11", "Mono", "9"}},
  });
}

TEST(FixedReplacements, Table) {
  const std::string br = "\"><br /></span></p>";
  CheckTable({
      {"small, medium, large", "<p>font-size:small;font-size:medium;font-size:large;",
       "<p>font-size:9pt;font-size:10pt;font-size:12pt;"},
      {"empty line end", "<p>font-size:10pt;" + br, "<p>font-size:0pt;" + br},
      {"medium then the empty line end: 2 then 4", "<p>font-size:medium;" + br,
       "<p>font-size:0pt;" + br},
      {"110pt shortened once per run", "<p>font-size:110pt;" + br, "<p>font-size:10pt;" + br},
      {"line-height, also in text", "<p style=\"line-height:100%\">line-heights</p>",
       "<p style=\"dummytag:100%\">dummytags</p>"},
      {"margins", "<p style=\" margin-top:12px; margin-bottom:12px; margin-top:12px;\">",
       "<p style=\" margin-top:1px; margin-bottom:1px; margin-top:12px;\">"},
      {"at position 0", "line-height", "dummytag"},
      {"position 0 of the replaced body: medium first",
       "font-family:'A'; font-size:medium; font-family:'B'; font-size:9pt;",
       "font-family:'A'; font-size:10pt; " + kProp},
      {"position 0 after a fixed replacement", "line-heightfont-family:'B'; font-size:9pt;",
       "dummytag" + kProp},
      {"pair with the empty line end", "<p>font-family:'Arial'; font-size:10pt;" + br,
       "<p>" + kProp + br},
      {"pair with medium and the empty line end: size 10 is rewritten",
       "<p>font-family:'Arial'; font-size:medium;" + br,
       "<p>font-family:'Arial'; font-size:10pt;" + br, FontChoice{"Arial", "10", "Mono", "9"}},
      // Were the body read before the fixed replacements, the family would
      // be rewritten, and as a monospace one.
      {"pair with medium: reads the proportional text after replacement 2",
       "<p>font-family:'Monotype'; font-size:medium;|",
       "<p>font-family:'Monotype'; font-size:10pt;|", FontChoice{"Monotype", "10", "Mono", "9"}},
      {"pair whose size ends in the margins",
       "<p>font-family:A; font-size:9pt margin-top:12px; margin-bottom:12px;|",
       "<p>" + kProp + " margin-bottom:1px;|"},
      {"line-height in the family text", "<p>font-family:'line-height'; font-size:9pt;",
       "<p>" + kProp},
      {"medium in the family text", "<p>font-family:font-size:medium; font-size:9pt;",
       "<p>" + kProp},
  });
}

TEST(Rules, NoSemicolon) {  // rules 3 and 6
  CheckTable({
      {"family without ;", "<p>" + kProp + " font-family:Times font-size:9pt",
       "<p>" + kProp + " font-family:Times font-size:9pt"},
      {"size without ;", "<p>font-family:Times; font-size:9pt; font-family:Times; font-size:9pt",
       "<p>" + kProp + " font-family:Times; font-size:9pt"},
      {"many families, no ; at all", "<p>" + std::string(2000, 'x') + "font-family:font-family:<",
       "<p>" + std::string(2000, 'x') + "font-family:font-family:<"},
  });
}

TEST(Rules, Markup) {  // rules 4 and 6: no markup or text is swallowed
  auto unchanged = [](const char* name, const std::string& body) { return Case{name, body, body}; };
  CheckTable({
      unchanged("style without its ;, size in a later style",
                "<span style=\"font-family:Arial\">text</span><span style=\"color:red; "
                "font-size:9pt;\">"),
      unchanged("< in the family", "<p>font-family:Arial<b>; font-size:9pt;"),
      unchanged("> in the family", "<p>font-family:Arial>; font-size:9pt;"),
      unchanged("braces", "p { font-family:Arial } q { color:red; font-size:9pt; }"),
      unchanged("{ in the family", "p font-family:Ar{ial; font-size:9pt;"),
      unchanged("markup in the size", "<p style=\"font-family:Arial; font-size:9pt\">a;b</p>"),
      unchanged("} in the size", "p font-family:Arial; font-size:9pt}; x"),
      {"family in text, then a real pair",
       "<span style=\" font-family:Arial\">use font-family:x; font-size:3pt; here</span>",
       "<span style=\" font-family:Arial\">use " + kProp + " here</span>"},
      {"markup case then a pair inside it", "<p>font-family:A\" font-family:'X'; font-size:9pt;",
       "<p>font-family:A\" " + kProp},
  });
}

TEST(Rules, SizeCheck) {  // rule 5
  auto unchanged = [](const char* name, const std::string& body) { return Case{name, body, body}; };
  CheckTable({
      unchanged("other declaration", "<p>font-family:A; font-weight:400;"),
      unchanged("ends after the blank", "<p>font-family:A; font-si"),
      unchanged("ends after the ;", "<p>font-family:A;"),
      unchanged("upper case size", "<p>font-family:A; FONT-SIZE:9pt;"),
  });
}

TEST(Rules, AlreadyReplaced) {  // rule 7
  const FontChoice same{"Arial", "11", "Arial", "11"};
  CheckTable({
      {"monospace text", "<p>" + kMono + "|", "<p>" + kMono + "|"},
      {"proportional text", "<p>" + kProp + "|", "<p>" + kProp + "|"},
      {"monospace text without its blank: the blank is added",
       "<p>font-family:'Courier New'; font-size:10pt;\"", "<p>" + kMono + "\""},
      {"monospace text, then a pair", "<p>" + kMono + "font-family:A; font-size:9pt;",
       "<p>" + kMono + kProp},
      {"same text for both fonts, monospace tested first",
       "<p>font-family:'Arial'; font-size:11pt; font-family:X; font-size:1pt;",
       "<p>font-family:'Arial'; font-size:11pt; font-family:'Arial'; font-size:11pt;", same},
      {"proportional text after the fixed replacements",
       "<p>font-family:'Monotype'; font-size:small;|", "<p>font-family:'Monotype'; font-size:9pt;|",
       FontChoice{"Monotype", "9", "Mono", "9"}},
      {"monospace text after the fixed replacements, then a pair",
       "<p>font-family:'Courier New'; font-size:medium; font-family:A; font-size:1pt;",
       "<p>" + kMono + kProp},
      // The text reads the replacement only after replacement 5 shortened it
      // by 30: the inner "font-family:" (10 before the end of the new text)
      // stands 20 after its length in the original body.
      {"replacement text shortened by the fixed replacements",
       "<p>font-family:'" + Repeat("line-height", 10) + "font-family:z'; font-size:pt;|",
       "<p>font-family:'" + Repeat("dummytag", 10) + "font-family:z'; font-size:pt;|",
       FontChoice{"dummytagdummytagdummytagdummytagdummytagdummytagdummytagdummytagdummytagdummytag"
                  "font-family:z",
                  "", "Mono", "9"}},
      {"replacement text that holds font-family:",
       "<p>font-family:'font-family:x'; font-size:9pt;|",
       "<p>font-family:'font-family:x'; font-size:9pt;|",
       FontChoice{"font-family:x", "9", "Mono", "9"}},
  });
}

TEST(Rules, MonospaceTest) {  // rule 8
  std::vector<Case> cases;
  for (const char* face : {"Mono", "Menlo", "Monaco", "Osaka", "PCMyungjo", "Courier", "Console",
                           "Consolas", "American Typewriter"}) {
    cases.push_back(
        {face, "<p>font-family:'X " + std::string(face) + "'; font-size:9pt;", "<p>" + kMono});
  }
  cases.push_back({"Kelvin sign", "<p>font-family:'OSA\u212AA'; font-size:9pt;", "<p>" + kMono});
  cases.push_back(
      {"capital I with dot", "<p>font-family:'COUR\u0130ER'; font-size:9pt;", "<p>" + kMono});
  cases.push_back(
      {"other capitals stay", "<p>font-family:'\u00C7OURIER'; font-size:9pt;", "<p>" + kProp});
  cases.push_back(
      {"generic fallback", "<p>font-family:'Fira', monospace; font-size:9pt;", "<p>" + kMono});
  cases.push_back(
      {"fragment in the size only", "<p>font-family:'Arial'; font-size:mono;", "<p>" + kProp});
  cases.push_back({"fragment broken by replacement 5",
                   "<p>font-family:'line-heightypewriter'; font-size:9pt;", "<p>" + kProp});
  CheckTable(cases);
}

TEST(Rules, Continuation) {  // rule 9
  CheckTable({
      {"pairs directly after each other",
       "<p>font-family:A; font-size:1pt;font-family:Courier; font-size:2pt;font-family:B; "
       "font-size:3pt;",
       "<p>" + kProp + kMono + kProp},
      {"a family inside the size text is part of the pair",
       "<p>font-family:A; font-size:9pt font-family:B; font-size:8pt;",
       "<p>" + kProp + " font-size:8pt;"},
      {"a family inside the family text", "<p>font-family:A font-family:B; font-size:8pt;",
       "<p>" + kProp},
  });
}

TEST(Rules, NonAscii) {
  const FontChoice names{"Grüße Sans", "11", "等幅 Mono", "10"};
  const std::string prop = "font-family:'Grüße Sans'; font-size:11pt;";
  const std::string mono = "font-family:'等幅 Mono'; font-size:10pt; ";
  CheckTable({
      {"non-ASCII names",
       "<p>Ä font-family:'東京'; font-size:9pt;|font-family:'Ⅻ Courier'; "
       "font-size:9pt;|",
       "<p>Ä " + prop + "|" + mono + "|", names},
      {"second run keeps them", "<p>Ä " + prop + "|" + mono + "|",
       "<p>Ä " + prop + "|" + mono + "|", names},
      {"non-ASCII text around", "ü<p>font-family:'ß'; font-size:9pt;ü", "ü<p>" + kProp + "ü"},
  });
}

TEST(Idempotence, SecondRunChangesNothing) {
  const std::vector<std::pair<std::string, FontChoice>> bodies = {
      {"<p style=\" margin-top:12px; margin-bottom:12px; line-height:1\"><span style=\" "
       "font-family:'Sans'; font-size:medium; font-weight:600;\">a</span><span style=\" "
       "font-family:'Courier New'; font-size:9pt;\"><br /></span></p>",
       kStd},
      {"<p>font-family:'Courier New'; font-size:9pt;font-family:'Courier New'; font-size:9pt;",
       FontChoice{"Arial", "11", "Inconsolata", "10"}},
      {"<p>font-family:'DejaVu Sans Mono'; font-size:medium;\"><br /></span></p>",
       FontChoice{"Noto", "10", "Courier New", "10"}},
  };
  for (const auto& [body, fonts] : bodies) {
    SCOPED_TRACE(body);
    const std::string once = RewriteFontDeclarations(body, fonts);
    EXPECT_NE(once, body);
    EXPECT_EQ(RewriteFontDeclarations(once, fonts), once);
  }
}

TEST(Idempotence, Exceptions) {
  // Documented: replacement 4 shortens 110pt at each run.
  const std::string chain = "<p>font-size:110pt;\"><br /></span></p>";
  const std::string once = RewriteFontDeclarations(chain, kStd);
  EXPECT_EQ(once, "<p>font-size:10pt;\"><br /></span></p>");
  EXPECT_EQ(RewriteFontDeclarations(once, kStd), "<p>font-size:0pt;\"><br /></span></p>");
  // The same replacement breaks proportional text of size 10 before an empty
  // line's end; on the next run the family is tested again, and a
  // proportional name with a fragment then gets the monospace text (rule 1
  // comes before rule 7).  With other names the rewrite gives the same text.
  const FontChoice corsiva{"Monotype Corsiva", "10", "Courier New", "10"};
  const std::string empty_line = "<p>font-family:'X'; font-size:9pt;\"><br /></span></p>";
  const std::string first = RewriteFontDeclarations(empty_line, corsiva);
  EXPECT_EQ(first, "<p>font-family:'Monotype Corsiva'; font-size:10pt;\"><br /></span></p>");
  const std::string second = RewriteFontDeclarations(first, corsiva);
  EXPECT_EQ(second, "<p>" + kMono + "\"><br /></span></p>");
  EXPECT_EQ(reference::Rewrite(first, corsiva), second);
  EXPECT_EQ(RewriteFontDeclarations(second, corsiva), second);
  const FontChoice arial10{"Arial", "10", "Courier New", "10"};
  const std::string arial = RewriteFontDeclarations(empty_line, arial10);
  EXPECT_EQ(RewriteFontDeclarations(arial, arial10), arial);
}

TEST(Idempotence, NameHoldingLineHeight) {
  // Replacement 5 also changes the text that the first run wrote, so rule 7
  // no longer finds it and the pair is tested again (rule 1 comes before
  // rule 7): the monospace text gets its blank once more, and a name that
  // reads otherwise after the replacement changes sides.
  struct Run {
    const char* name;
    FontChoice fonts;
    std::string body, first, second;
  };
  const std::string mono_body = "<p>font-family:'X Mono'; font-size:9pt;|";
  const std::string prop_body = "<p>font-family:Times; font-size:9pt;|";
  const std::string mono_lh = "font-family:'Courier line-height'; font-size:10pt; ";
  const std::string mono_split = "font-family:'Coline-heighturier'; font-size:10pt; ";
  const std::string prop_mono = "font-family:'Mono line-height'; font-size:11pt;";
  const std::string prop_sans = "font-family:'Sans line-height'; font-size:11pt;";
  const std::vector<Run> runs = {
      {"monospace name: a second blank",
       {"Arial", "11", "Courier line-height", "10"},
       mono_body,
       "<p>" + mono_lh + "|",
       "<p>" + mono_lh + " |"},
      {"monospace name whose fragment the replacement breaks: proportional",
       {"Arial", "11", "Coline-heighturier", "10"},
       mono_body,
       "<p>" + mono_split + "|",
       "<p>" + kProp + " |"},
      {"proportional name holding a fragment: monospace",
       {"Mono line-height", "11", "Courier New", "10"},
       prop_body,
       "<p>" + prop_mono + "|",
       "<p>" + kMono + "|"},
      {"proportional name without a fragment: unchanged",
       {"Sans line-height", "11", "Courier New", "10"},
       prop_body,
       "<p>" + prop_sans + "|",
       "<p>" + prop_sans + "|"},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(RewriteFontDeclarations(r.body, r.fonts), r.first);
    EXPECT_EQ(RewriteFontDeclarations(r.first, r.fonts), r.second);
    EXPECT_EQ(reference::Rewrite(r.first, r.fonts), r.second);
  }
}

}  // namespace
