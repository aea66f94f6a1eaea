// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "py_calls.h"
#include "runtime_builtins.h"

#ifndef TESSARY_VERSION
#error "TESSARY_VERSION must give the version the launcher reports"
#endif

namespace launcher {

using host::Obj;

namespace {

// One line of a table of the usage text: what is typed (or named) and what
// it does (or where it is).  A "\n" in the meaning continues it on a line
// of its own, under the first; the first column is as wide as its longest
// entry, so a new option is one more row and nothing else.
struct UsageRow {
  // Neither pointer may be null, since AppendTable makes a string_view from each and reads up to
  // the closing zero.
  const char* name;
  const char* meaning;
};

// These rows are only text. ApplyOption in launch_options.cpp matches the command line against its
// own tables, so an option added, renamed or dropped there needs the same edit here, with the
// identical spelling.
constexpr UsageRow kOptionRows[] = {
    {"--UseDarkTheme", "the main window uses a dark palette"},
    {"--UseWidgetMode", "frameless window (quit with Ctrl+Q)"},
    {"--ShowCentered", "first shown centred on the screen (default)"},
    {"--ShowTopLeft", "first shown in the top left corner"},
    {"--ShowTopRight", "first shown in the top right corner"},
    {"--ShowBottomRight", "first shown in the bottom right corner"},
    {"--UseTransparacy1 ... 4", "window opacity 0.9, 0.8, 0.7 or 0.6"},
    {"--HideTreeView", "hide the tree of notes and its search field"},
    {"--fusion, --gtk2, --kde",
     "widget style (default --fusion; --kde keeps the\n"
     "toolkit's own choice)"},
    {"--ShowErrors", "show a start-up failure in a message box too"},
    {"--Export=FORMAT:FOLDER",
     "write every note of DATABASE into FOLDER (new or\n"
     "empty) and end, without a window; FORMAT is html,\n"
     "markdown, odt, text or pdf"},
    {"--Sync=FOLDER",
     "send DATABASE's changes into FOLDER (a synced\n"
     "folder, or a WebDAV http(s):// address), apply the\n"
     "other machines' there, and end, without a window"},
    {"--AllowTrash", "with --Sync=: move to the trash however many\n"
     "notes the other machines moved there"},
    {"--help", "show this text and end"},
    {"--version", "show the version and end"},
};

// The defaults in brackets hold where the XDG variable is unset.
constexpr UsageRow kPlaceRows[] = {
    {"notes, tree, trash, history", "DATABASE itself"},
    {"settings", "$XDG_CONFIG_HOME/Tessary/Tessary.ini (~/.config)"},
    {"recovery files", "$XDG_STATE_HOME/tessary/ (~/.local/state)"},
    {"search index", "$XDG_CACHE_HOME/tessary/ (~/.cache)"},
    {"backups", "$XDG_DATA_HOME/tessary/backups/ (~/.local/share)"},
    {"sync identity", "$XDG_DATA_HOME/tessary/ (~/.local/share)"},
};

// "The last of a kind wins" holds because ReadLaunchOptions walks argv in order and each match
// overwrites its setting: --ShowTopLeft followed by --ShowCentered leaves ShowCentered.
constexpr const char* kHead =
    "Usage: Tessary [OPTION]... [DATABASE]\n"
    "       Tessary --Export=FORMAT:FOLDER DATABASE\n"
    "       Tessary --Sync=FOLDER [--AllowTrash] DATABASE\n"
    "\n"
    "Opens the notes of DATABASE (any item holding \".db\" or \".DB\" after its\n"
    "first character) in the notes window.  Options are case-sensitive; the\n"
    "last of a kind wins; other items are ignored (they may be the toolkit's).\n";

constexpr const char* kTail =
    "\nExit status: 0 after the window is closed or an export or a sync is\n"
    "done, 1 when the start, the export or the sync fails.";

// Works in two passes, because the width of the first column must be known before any row is
// written. Taking the array by reference lets N follow the number of rows.
template <std::size_t N>
void AppendTable(std::string& text, const char* title, const UsageRow (&rows)[N]) {
  std::string_view::size_type width = 0;
  // Sizes are counted in bytes, so the columns line up only while the names are plain ASCII.
  for (const UsageRow& row : rows) width = std::max(width, std::string_view(row.name).size());
  // Left margin, name column and gap: the longest option entry has 23 characters, so continuation
  // lines start after 27 blanks.
  const std::string indent(2 + width + 2, ' ');

  text += "\n";
  text += title;
  text += "\n";
  for (const UsageRow& row : rows) {
    std::string_view name = row.name;
    text += "  ";
    text += name;
    // Cannot wrap below zero, as width is the maximum over these same rows. With width 23,
    // "--help" gets 19 blanks and its meaning also starts at column 27.
    text.append(width - name.size() + 2, ' ');
    for (char c : std::string_view(row.meaning)) {
      text += c;
      // The indent follows the newline just copied, so a meaning that ended in "\n" would leave a
      // line of blanks.
      if (c == '\n') text += indent;
    }
    text += '\n';
  }
}

std::string UsageText() {
  std::string text = kHead;
  AppendTable(text, "Options:", kOptionRows);
  AppendTable(text, "Where things are kept:", kPlaceRows);
  text += kTail;
  return text;
}

}  // namespace

// ReadLaunchOptions has to run first: it stores the None that stands for no request.
bool InfoRequested(const Obj& ns) { return host::Global(ns, "InfoRequest").get() != Py_None; }

void PrintInfo(const Obj& ns) {
  if (host::Equals(host::Global(ns, "InfoRequest"), "version")) {
    // The literals are joined at compile time, so TESSARY_VERSION must be a quoted string.
    host::Print({host::ToPy("Tessary " TESSARY_VERSION)});
  } else {
    // The temporary string lives until the end of this statement, so the view stays valid during
    // the call.
    host::Print({host::ToPy(std::string_view(UsageText()))});
  }
}

}  // namespace launcher
