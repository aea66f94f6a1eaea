// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of the rewriting rules on generated bodies (fixed seeds): the
// one-pass function equals the plain reference, a second run changes
// nothing, nothing outside the styles is ever changed, bodies in Qt's form
// come out as the earlier rules made them, and on bodies where the first
// per-declaration steps work as meant, the result is theirs.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_rules.h"
#include "reference_rules.h"

namespace {

using fonttool::FontChoice;
using fonttool::RewriteFontDeclarations;

const std::vector<FontChoice> kFonts = {
    {"Arial", "11", "Courier New", "10"},
    {"Arial", "11", "Inconsolata", "10"},        // monospace name without a fragment
    {"Monotype Corsiva", "12", "Courier", "9"},  // proportional name with one
    {"Grüße Sans", "10.5", "等幅 Mono", "8"},
    {"Arial", "11", "Arial", "11"},  // the same text for both
};
// Arguments that Refont refuses, but the function must still agree with the
// reference on them.
const std::vector<FontChoice> kOddFonts = {
    {"", "", "", ""},
    {"a; font-size:1pt", "1", "font-family:x", "10"},
    {"x\"<", "medium;", "y", "10pt;\"><br /></span></p>"},
};

// clang-format off
const char* const kFamilies[] = {
    "'Courier New'", "'DejaVu Sans Mono'", "Arial", "'Sans Serif'", "'Arial', 'Courier New'",
    "'LUCIDA CONSOLE'", "'OSA\u212AA'", "'COUR\u0130ER'", "'東京'", "'Inconsolata'",
    "'Monotype Corsiva'", "'line-heightypewriter'", "'MS Shell Dlg 2'", "'Noto Sans'"};
const char* const kSizes[] = {"9pt", "10pt", "11pt", "8.25pt", "small", "medium", "large", "12pt"};
const char* const kSeparators[] = {" ", " ", " ", " ", "", "  ", "\t"};
// Markup and text of every kind that rule 0 reads; they hold no ";".
const char* const kMarkup[] = {
    "<p style=\"", "\">", "</span></p>\n", "<span style=\" ", "\">Hello, world</span>", "<br />",
    "\">Grüße aus 東京</span>", "<b>x</b>", " { p } ", " a > b ", "<", "<span style='", "'>",
    "<SPAN STYLE=", "<a href=\"x>y\" title='line-height'>", "<!-- c > d -->", "<!--", "-->",
    "<!DOCTYPE html>", "<style>", "</style>", "<style type=\"text/css\">", "</STYLE >", " = ",
    "\"", "'"};
// Other declarations and the texts of the fixed replacements.
const char* const kOthers[] = {
    "font-weight:400;", " margin-top:0px; margin-bottom:0px;",
    " margin-top:12px; margin-bottom:12px;", "line-height:120%;", "color:#000000;",
    "10pt;\"><br /></span></p>", "font-size:medium;\"><br /></span></p>", "font-size:medium;",
    "-qt-block-indent:0;", " text with ; in it "};
// Pieces that cut the patterns at every kind of place.
const char* const kPieces[] = {"font-family:", "font-", "family:", "font-size:", ";", "; ", "1",
                               "10pt", "pt;", "\"><br /></span></p>", "<br", "line-", "height",
                               "margin-top:12px;", " margin-bottom:12px;", "medium", "'", " ",
                               "\"", "<", "}", "y:", "ll;", "um;", "ge;", "r /", "-he", "p:1"};
// clang-format on

template <typename T, std::size_t N>
const T& Pick(std::mt19937& rng, const T (&items)[N]) {
  return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

struct Generated {
  std::string body;
};

// A random mix of declarations, markup, fixed-replacement texts and, with
// `pieces`, fragments of all of them.  Without `pieces` no "110pt;" can meet
// the empty line end, so a second run changes nothing.
Generated Generate(std::mt19937& rng, std::size_t tokens, bool pieces,
                   const std::vector<FontChoice>& fonts) {
  Generated g;
  std::uniform_int_distribution<int> kind(0, pieces ? 9 : 7);
  for (std::size_t i = 0; i < tokens; ++i) {
    switch (kind(rng)) {
      case 0:
      case 1:
      case 2:
        g.body += std::string("font-family:") + Pick(rng, kFamilies) + ";" +
                  Pick(rng, kSeparators) + "font-size:" + Pick(rng, kSizes) + ";";
        break;
      case 3:
      case 4:
        g.body += Pick(rng, kMarkup);
        break;
      case 5:
      case 6:
        g.body += Pick(rng, kOthers);
        break;
      case 7: {  // text that already reads a replacement, with or without the mono blank
        const FontChoice& f = fonts[rng() % fonts.size()];
        const char quote = rng() % 4 ? '\'' : '"';
        std::string text =
            rng() % 2 ? reference::MonoReplacement(f, quote) : reference::PropReplacement(f, quote);
        if (rng() % 3 == 0) text.pop_back();
        g.body += text;
        break;
      }
      default:
        g.body += Pick(rng, kPieces);
        break;
    }
  }
  return g;
}

TEST(Property, OnePassEqualsReference) {
  std::mt19937 rng(20240611);
  std::vector<FontChoice> fonts = kFonts;
  fonts.insert(fonts.end(), kOddFonts.begin(), kOddFonts.end());
  for (int i = 0; i < 4000; ++i) {
    const FontChoice& f = fonts[i % fonts.size()];
    const std::string body = Generate(rng, i % 60, /*pieces=*/i % 2 == 0, fonts).body;
    ASSERT_EQ(RewriteFontDeclarations(body, f), reference::Rewrite(body, f))
        << "body: " << body << "\nfonts: " << f.prop_name << "|" << f.prop_size << "|"
        << f.mono_name << "|" << f.mono_size;
  }
}

TEST(Property, OnePassEqualsReferenceOnLargeBodies) {
  // Long bodies with long tags and long stretches of text.
  std::mt19937 rng(77);
  for (int i = 0; i < 6; ++i) {
    const FontChoice& f = kFonts[i % kFonts.size()];
    const std::string body = Generate(rng, 6000, /*pieces=*/i % 2 == 0, kFonts).body;
    ASSERT_EQ(RewriteFontDeclarations(body, f), reference::Rewrite(body, f))
        << "seed 77, body " << i;
  }
}

TEST(Property, OnePassEqualsReferenceOnLongStretches) {
  // Long stretches without a declaration, full of fixed replacements, in
  // one tag and in text.
  auto repeat = [](const std::string& text, std::size_t times) {
    std::string out;
    while (times-- > 0) out += text;
    return out;
  };
  const FontChoice& f = kFonts[0];
  for (const std::string& body :
       {"<x" + repeat("line-height", 30000) + ">" + repeat("line-height", 30000),
        "<p style=\"font-family:A; font-size:9pt;" +
            repeat("margin-top:12px; margin-bottom:12px;", 9000) +
            "font-family:B; font-size:medium;\"><br /></span></p>",
        "<" + repeat("font-family:", 2000) + repeat("10pt;\"><br /></span></p>", 500) + ";"}) {
    ASSERT_EQ(RewriteFontDeclarations(body, f), reference::Rewrite(body, f));
  }
}

TEST(Property, SecondRunChangesNothing) {
  std::mt19937 rng(4711);
  for (int i = 0; i < 2000; ++i) {
    const FontChoice& f = kFonts[i % kFonts.size()];
    const std::string body = Generate(rng, i % 60, /*pieces=*/false, kFonts).body;
    const std::string once = RewriteFontDeclarations(body, f);
    ASSERT_EQ(RewriteFontDeclarations(once, f), once) << "body: " << body;
  }
}

// Rule 0, with names that hold no quote, < or >: the result has the same
// styles, and everything outside them is the same.
TEST(Property, NothingOutsideTheStylesChanges) {
  std::mt19937 rng(31337);
  for (int i = 0; i < 4000; ++i) {
    const FontChoice& f = kFonts[i % kFonts.size()];
    const std::string body = Generate(rng, i % 60, /*pieces=*/i % 2 == 0, kFonts).body;
    ASSERT_EQ(reference::OutsideStyles(RewriteFontDeclarations(body, f)),
              reference::OutsideStyles(body))
        << "body: " << body;
  }
}

// A body as Qt writes it: styles in double quotes made of declarations,
// CSS words in the text, links, images and Qt's own style sheet.
std::string QtBody(std::mt19937& rng, int paragraphs) {
  const char* const texts[] = {"Text",
                               " line-height ",
                               "font-family:Arial; font-size:9pt;",
                               "font-size:medium;",
                               "a &lt; b &gt; c",
                               "\"quoted\"",
                               "it's",
                               "Grüße 東京",
                               " margin-top:12px; margin-bottom:12px; "};
  const char* const attributes[] = {"", " href=\"https://x.test/a?b=1&amp;c\"",
                                    " src=\"images/x.png\" width=\"12\"", " name=\"anchor\"",
                                    " title=\"Tip\""};
  auto style = [&] {
    std::string text;
    for (int k = static_cast<int>(rng() % 5); k >= 0; --k) {
      switch (rng() % 4) {
        case 0:
        case 1:
          text += std::string(" font-family:") + Pick(rng, kFamilies) + ";" +
                  Pick(rng, kSeparators) + "font-size:" + Pick(rng, kSizes) + ";";
          break;
        case 2:
          text += Pick(rng, kOthers);
          break;
        default:
          text += Pick(rng, kPieces);
          break;
      }
    }
    // Qt's values hold no double quote, < or >.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return c == '"' || c == '<' || c == '>'; }),
               text.end());
    return text;
  };
  std::string body =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
      "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n<html><head><meta name=\"qrichtext\" "
      "content=\"1\" /><style type=\"text/css\">\np, li { white-space: pre-wrap; }\n</style>"
      "</head><body style=\"" +
      style() + "\">\n";
  for (int k = 0; k < paragraphs; ++k) {
    body += "<p style=\"" + style() + "\">";
    for (int spans = static_cast<int>(rng() % 4); spans > 0; --spans) {
      const char* tag = rng() % 3 ? "span" : "a";
      body += std::string("<") + tag + Pick(rng, attributes) + " style=\"" + style() + "\">" +
              Pick(rng, texts) + "</" + tag + ">";
    }
    body += rng() % 3 ? "</p>\n" : "<span style=\"" + style() + "\"><br /></span></p>\n";
  }
  return body + "</body></html>";
}

TEST(Property, QtBodiesComeOutAsBefore) {
  std::mt19937 rng(2026);
  for (int i = 0; i < 3000; ++i) {
    const FontChoice& f = kFonts[i % kFonts.size()];
    const std::string body = QtBody(rng, i % 12);
    ASSERT_EQ(RewriteFontDeclarations(body, f), reference::tags::Rewrite(body, f)) << body;
  }
}

// Qt-style ASCII bodies in which each pair occurs once, none reads a
// replacement text, every family ends with its own ";" and pairs lie far
// apart: the old per-declaration steps give the same result there.
TEST(Property, EqualsOldStepsWhereTheyWork) {
  std::mt19937 rng(1234);
  const char* const faces[] = {"Sans", "Courier", "Mono", "Serif", "Lucida Console", "Typewriter"};
  const FontChoice fonts[] = {{"Arial", "11", "Courier New", "10"},
                              {"Arial", "11", "Inconsolata", "10"}};
  for (int i = 0; i < 300; ++i) {
    std::string body = "<html><body style=\" font-family:'Body'; font-size:9pt;\">\n";
    const int paragraphs = i % 20;
    for (int k = 0; k < paragraphs; ++k) {
      body += "<p style=\" margin-top:";
      body += rng() % 4 == 0 ? "12px; margin-bottom:12px;" : "0px; margin-bottom:0px;";
      body += rng() % 4 == 0 ? " line-height:100%;" : "";
      body += "\"><span style=\" font-family:'" + std::string(Pick(rng, faces)) + " " +
              std::to_string(k) + "'; font-size:" + Pick(rng, kSizes) + ";";
      body += rng() % 3 == 0 ? "\"><br /></span></p>\n" : " font-weight:600;\">Text</span></p>\n";
    }
    body += "</body></html>";
    for (const FontChoice& f : fonts) {
      ASSERT_EQ(RewriteFontDeclarations(body, f), reference::OldSteps(body, f)) << body;
    }
  }
}

}  // namespace
