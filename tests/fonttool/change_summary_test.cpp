// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of what the rules change, over real rewrites: the changed
// declarations of a note, in runs, and the families counted.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "change_summary.h"
#include "font_rules.h"

namespace {

using fonttool::ChangeSummary;
using fonttool::FontChoice;

// Runs RewriteFontDeclarations with a ChangeSummary attached and checks what the summary recorded,
// not the rewritten text. The first test reads the changes of one note at a time, each from a
// fresh summary that keeps them; the second passes several notes through one summary and reads the
// family totals at the end. In both, StartNote comes before each rewrite.
const FontChoice kFonts{"Arial", "11", "Courier New", "10"};

struct NoteCase {
  const char* name;
  std::string body;
  // Counts single declarations, not runs: the two-style case expects 4 from runs of one, one and
  // two.
  std::size_t declarations;
  // The text of each run before and after, in note order. Neighbouring changed declarations merge,
  // while an unchanged one such as color:red parts them; in the style sheet the run also takes in
  // the selector.
  std::vector<std::pair<std::string, std::string>> changes;
};

TEST(ChangeSummary, ChangedDeclarationsOfANote) {
  const std::vector<NoteCase> cases = {
      {"a pair and the declaration after it",
       "<p style=\" font-family:Times; font-size:9pt; line-height:2; color:red\">",
       3,
       {{"font-family:Times; font-size:9pt; line-height:2;",
         "font-family:'Arial'; font-size:11pt; dummytag:2;"}}},
      {"runs apart, in two styles",
       "<p style=\"line-height:1; color:red; font-size:small;\"><b style='font-family:x; "
       "font-size:1pt;'>",
       4,
       {{"line-height:1;", "dummytag:1;"},
        {"font-size:small;", "font-size:9pt;"},
        {"font-family:x; font-size:1pt;", "font-family:\"Arial\"; font-size:11pt;"}}},
      {"only the size of a family that stays",
       "<p style=\"font-family:'Arial'; font-size:9pt;\">",
       1,
       {{"font-size:9pt;", "font-size:11pt;"}}},
      {"only the blank after the monospace text",
       "<p style=\"font-family:'Courier New'; font-size:10pt;\">",
       0,
       {}},
      {"a rule of a style sheet",
       "<style>p { font-family:A; font-size:1pt; }</style>",
       2,
       {{"p { font-family:A; font-size:1pt;", "p { font-family:'Arial'; font-size:11pt;"}}},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeSummary summary(/*keep_changes=*/true);
    summary.StartNote();
    fonttool::RewriteFontDeclarations(c.body, kFonts, &summary);
    EXPECT_EQ(summary.NoteDeclarations(), c.declarations);
    std::vector<std::pair<std::string, std::string>> changes;
    for (const auto& change : summary.NoteChanges())
      changes.push_back({change.before, change.after});
    EXPECT_EQ(changes, c.changes);
  }
}

TEST(ChangeSummary, FamiliesOverNotes) {
  ChangeSummary summary(/*keep_changes=*/false);
  for (const char* body : {
           "<p style=\"font-family:'Noto Sans'; font-size:9pt;\">",
           "<p style=\"font-family: Noto Sans ; font-size:9pt;\"><b style='font-family:\"Noto "
           "Sans\"; font-size:2pt;'>",
           "<p style=\"font-family:'A', 'Courier New'; font-size:9pt; font-family:Menlo; "
           "font-size:1pt;\">",
           "<p style=\"font-family:'Courier New'; font-size:10pt;\">",  // the blank only
           "<p style=\"font-family:Zed; font-size:1pt; font-family:Menlo; font-size:1pt;\">",
       }) {
    // Starts a new note but must leave the family counts alone: Menlo reaches 2 from the third and
    // fifth notes.
    summary.StartNote();
    fonttool::RewriteFontDeclarations(body, kFonts, &summary);
    EXPECT_TRUE(summary.NoteChanges().empty());  // not kept
  }
  std::vector<std::tuple<std::string, bool, std::size_t>> families;
  for (const auto& family : summary.Families()) {
    families.push_back({family.name, family.monospace, family.declarations});
  }
  // Larger counts come first. The quoted and unquoted spellings of Noto Sans share one name, 1 + 2
  // = 3, whereas a list of families keeps its quotes as one entry. The note already in Courier New
  // 10pt adds nothing.
  EXPECT_EQ(families, (std::vector<std::tuple<std::string, bool, std::size_t>>{
                          {"Noto Sans", false, 3},
                          {"Menlo", true, 2},
                          {"'A', 'Courier New'", true, 1},
                          {"Zed", false, 1},
                      }));
}

}  // namespace
