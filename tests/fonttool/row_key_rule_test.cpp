// SPDX-License-Identifier: GPL-3.0-or-later
// Refont's rule for what names a document's row, against the table of cases
// that the notes window's rule is checked against too.
#include "row_key_rule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string schema, kind;
  bool without_rowid;
  std::string key;
};

// A file that cannot be opened yields no lines, so the result is then an empty vector, not an
// error.
std::vector<Case> ReadCases() {
  std::ifstream file(ROW_KEY_CASES);
  std::vector<Case> cases;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Case one;
    std::string without_rowid;
    // Fields are split at tabs in this fixed order; one missing from the end of a line stays
    // empty.
    std::getline(fields, one.schema, '\t');
    std::getline(fields, one.kind, '\t');
    std::getline(fields, without_rowid, '\t');
    std::getline(fields, one.key, '\t');
    // Anything but exactly "1", an empty field included, counts as false.
    one.without_rowid = without_rowid == "1";
    cases.push_back(one);
  }
  return cases;
}

TEST(RowKeyRule, EachSchemaOfTheSharedTableGetsItsKey) {
  const std::vector<Case> cases = ReadCases();
  // Without this floor, an unread table would let the loop pass having checked nothing.
  ASSERT_GE(cases.size(), 4u) << "no cases read from " << ROW_KEY_CASES;
  for (const Case& one : cases) {
    const fonttool::RowKey expected =
        one.key == "rowid" ? fonttool::RowKey::kRowid : fonttool::RowKey::kDocId;
    // The mapping above turns every key but "rowid" into kDocId, so a misspelt key has to stop the
    // test here.
    ASSERT_TRUE(one.key == "rowid" || one.key == "docID") << one.key;
    EXPECT_EQ(fonttool::ChooseRowKey(one.kind == "view", one.without_rowid), expected) << one.schema;
  }
}

}  // namespace
