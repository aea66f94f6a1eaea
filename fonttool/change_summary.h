// SPDX-License-Identifier: GPL-3.0-or-later
// What the rewriting rules change, told in terms a user reads: the
// declarations of each note that change, before and after, and how many
// declarations of each font family become which font.  Pure text in, text
// out, as the rules are.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "font_rules.h"

namespace fonttool {

// Listens to the rules over one note after another.
class ChangeSummary : public RewriteListener {
 public:
  // With `keep_changes`, the changed declarations of each note are kept to
  // be shown; otherwise only counted.
  explicit ChangeSummary(bool keep_changes) : keep_changes_(keep_changes) {}

  // Adjacent declarations of one style that change, without the blanks
  // around them.
  struct Change {
    std::string before, after;
  };
  // A family's value as the notes hold it (the quotes of a single name
  // taken off), whether it becomes the monospace font, and how many of its
  // declarations change.
  struct Family {
    std::string name;
    bool monospace;
    std::size_t declarations;
  };

  // Forgets the changes of the note before; the family counts go on.
  void StartNote();
  // The changes of the current note, in body order (when kept), and how
  // many declarations they hold.  A note can change without any: where only
  // the blank after the monospace text is added.
  const std::vector<Change>& NoteChanges() const { return note_changes_; }
  std::size_t NoteDeclarations() const { return note_declarations_; }
  // Every family that changes, most declarations first.
  std::vector<Family> Families() const;

  void StyleChanged(std::string_view before, std::string_view after) override;
  void PairRewritten(std::string_view pair, std::string_view family, bool monospace,
                     std::string_view replacement) override;

 private:
  using Counts = std::map<std::string, std::size_t, std::less<>>;

  bool keep_changes_;
  std::vector<Change> note_changes_;
  std::size_t note_declarations_ = 0;
  Counts proportional_, monospace_;  // declarations by family name
  std::vector<std::string_view> old_declarations_, new_declarations_;
};

}  // namespace fonttool
