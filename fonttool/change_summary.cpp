// SPDX-License-Identifier: GPL-3.0-or-later
#include "change_summary.h"

#include <algorithm>

namespace fonttool {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The declarations of a style: each up to and with its ";", and what
// follows the last one.
void Split(std::string_view style, std::vector<std::string_view>& declarations) {
  declarations.clear();
  for (std::size_t semi = style.find(';'); semi != std::string_view::npos; semi = style.find(';')) {
    declarations.push_back(style.substr(0, semi + 1));
    style.remove_prefix(semi + 1);
  }
  declarations.push_back(style);
}

// The part of `style` from the first declaration of a run to the last,
// without the blanks around it.
std::string Run(const std::vector<std::string_view>& declarations, std::size_t first,
                std::size_t end) {
  const char* from = declarations[first].data();
  const char* to = declarations[end - 1].data() + declarations[end - 1].size();
  return std::string(Trimmed(std::string_view(from, static_cast<std::size_t>(to - from))));
}

// A family's value as a user names it: 'Noto Sans' is Noto Sans, but
// 'Arial', 'Courier New' stays a list.
std::string_view FamilyName(std::string_view family) {
  family = Trimmed(family);
  if (family.size() >= 2 && (family.front() == '\'' || family.front() == '"') &&
      family.back() == family.front() &&
      family.substr(1, family.size() - 2).find(family.front()) == std::string_view::npos) {
    family = family.substr(1, family.size() - 2);
  }
  return family;
}

}  // namespace

void ChangeSummary::StartNote() {
  note_changes_.clear();
  note_declarations_ = 0;
}

void ChangeSummary::StyleChanged(std::string_view before, std::string_view after) {
  std::vector<std::string_view>& old_ones = old_declarations_;
  std::vector<std::string_view>& new_ones = new_declarations_;
  Split(before, old_ones);
  Split(after, new_ones);
  if (old_ones.size() != new_ones.size()) {  // not for arguments that Refont accepts
    if (keep_changes_) {
      note_changes_.push_back({std::string(Trimmed(before)), std::string(Trimmed(after))});
    }
    ++note_declarations_;
    return;
  }
  for (std::size_t i = 0; i < old_ones.size();) {
    if (Trimmed(old_ones[i]) == Trimmed(new_ones[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < old_ones.size() && Trimmed(old_ones[end]) != Trimmed(new_ones[end])) ++end;
    if (keep_changes_) note_changes_.push_back({Run(old_ones, i, end), Run(new_ones, i, end)});
    note_declarations_ += end - i;
    i = end;
  }
}

void ChangeSummary::PairRewritten(std::string_view pair, std::string_view family, bool monospace,
                                  std::string_view replacement) {
  if (Trimmed(pair) == Trimmed(replacement)) return;  // only the blank after it
  Counts& counts = monospace ? monospace_ : proportional_;
  const std::string_view name = FamilyName(family);
  const auto found = counts.find(name);
  if (found != counts.end()) {
    ++found->second;
  } else {
    counts.emplace(name, 1);
  }
}

std::vector<ChangeSummary::Family> ChangeSummary::Families() const {
  std::vector<Family> families;
  for (const auto& [name, count] : proportional_) families.push_back({name, false, count});
  for (const auto& [name, count] : monospace_) families.push_back({name, true, count});
  std::sort(families.begin(), families.end(), [](const Family& a, const Family& b) {
    if (a.declarations != b.declarations) return a.declarations > b.declarations;
    return a.name != b.name ? a.name < b.name : a.monospace < b.monospace;
  });
  return families;
}

}  // namespace fonttool
