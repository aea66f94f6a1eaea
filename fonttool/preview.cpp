// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview.h"

#include <chrono>
#include <string>

#include "change_summary.h"
#include "document_sql.h"
#include "printable_text.h"
#include "py_calls.h"
#include "row_values.h"
#include "run_stops.h"
#include "runtime_builtins.h"
#include "store_opening.h"

namespace fonttool {

using host::Obj;

namespace {

// How long the preview reads in one read transaction.
constexpr auto kReadAtMost = std::chrono::milliseconds(100);

// "1 declaration", "1,204 declarations".
std::string Counted(std::size_t n, const char* one, const char* many) {
  // Only exactly 1 takes the singular, so 0 gives "0 notes". Callers pass whole phrases, since
  // more than the noun can change with the number.
  return WithThousands(n) + " " + (n == 1 ? one : many);
}

Obj Text(const std::string& utf8) { return host::ToPy(std::string_view(utf8)); }

// Reads the figures of the note last started in `summary`, so it has to run before the next
// StartNote. A note can change with no declaration counted, and the line then says why it is
// listed.
void PrintNote(const Obj& name, const ChangeSummary& summary, bool diff) {
  const std::size_t declarations = summary.NoteDeclarations();
  const std::string count = declarations == 0
                                ? "(only the blank after monospace text)"
                                : "(" + Counted(declarations, "declaration", "declarations") + ")";
  host::Print({host::ToPy("Would change: "), PrintableName(name), Text(count)});
  // Past this point there is at least one change, so `lines` is not empty when its last character
  // is taken off below.
  if (!diff || summary.NoteChanges().empty()) return;
  // One print for all the lines of a note: there may be hundreds.
  std::string lines;
  for (const ChangeSummary::Change& change : summary.NoteChanges()) {
    // Each piece is escaped by itself: escaping the joined text would also turn the line breaks
    // added here into escapes.
    lines.append("    - ").append(EscapeControls(change.before));
    lines.append("\n    + ").append(EscapeControls(change.after)).append("\n");
  }
  lines.pop_back();
  host::Print({Text(lines)});
}

void PrintTotals(std::size_t would_change, std::size_t left, const ChangeSummary& summary,
                 const FontChoice& fonts) {
  const std::string notes =
      Counted(would_change, "note", "notes") + " would change, " +
      Counted(left, "note would be left as it is", "notes would be left as they are") +
      "; nothing was written.";
  host::Print({Text(notes)});
  const auto families = summary.Families();
  if (families.empty()) return;
  host::Print({host::ToPy("Font families that would change:")});
  for (const ChangeSummary::Family& family : families) {
    // The sizes carry no unit, so it is added here: a mono_size of "11" is shown as "11pt".
    const std::string target =
        family.monospace ? std::string(fonts.mono_name) + " " + std::string(fonts.mono_size) + "pt"
                         : std::string(fonts.prop_name) + " " + std::string(fonts.prop_size) + "pt";
    // The arrow is not ASCII. An output encoding without it prints a replacement, because
    // RunPreview has set that up before anything is printed.
    const std::string line =
        "(" + Counted(family.declarations, "declaration", "declarations") + ") \u2192 " + target;
    host::Print({Text("    " + EscapeControls(family.name) + " " + line)});
  }
}

}  // namespace

void RunPreview(const Obj& ns, const Obj& db_name, const FontChoice& fonts, bool diff) {
  // Comes before the first print, as the database name itself may hold characters the output
  // cannot represent.
  ReplaceUnencodableOutput(host::Global(ns, "sys"));
  host::Print({host::ToPy("Preview of the pass on :"), db_name});

  // Stays outside the try below: a failure to open is reported by OpenDocumentStore itself. The
  // keys are read here once, so documents added later are not visited.
  DocumentStore store = OpenDocumentStore(host::Global(ns, "sqlite3"), db_name, Access::kReadOnly);
  Obj execute = host::Attr(store.cursor, "execute");
  Obj fetch_all = host::Attr(store.cursor, "fetchall");
  Obj select_sql = host::ToPy(sql::SelectDocument(store.keys.by_rowid));

  ChangeSummary summary(diff);
  std::size_t would_change = 0, left = 0;
  try {
    // Documents are read a few at a time in one read transaction: one each
    // made the database's locking most of the preview's time.  Another
    // program that wants to write waits no longer than one of them takes.
    Obj begin = host::ToPy(sql::kBegin), commit = host::ToPy(sql::kCommit);
    auto held_since = std::chrono::steady_clock::now();
    host::Call(execute, begin);
    for (std::size_t i = 0; i < store.keys.size(); ++i) {
      host::PeriodicTurn();
      // Tested between documents, not during one: if a document ends at 99 ms, the next is still
      // read in the same transaction, which then runs past 100 ms by that read.
      if (std::chrono::steady_clock::now() - held_since >= kReadAtMost) {
        host::Call(execute, commit);
        host::Call(execute, begin);
        held_since = std::chrono::steady_clock::now();
      }
      host::Call(execute, select_sql, host::Tuple(store.keys.At(i)));
      DocumentRow document = TakeDocumentRow(host::Call(fetch_all));
      if (document.matches == 0) continue;  // deleted since the keys were read
      const char* why = nullptr;
      Obj body = DocumentText(document, store.body_encoding, &why);
      // Has to come before RulesChange, which reports to `summary` the changes that PrintNote then
      // shows as this note's own.
      summary.StartNote();
      // A null body must not reach RulesChange, which reads it without a check; it falls through
      // to the count below with `why` set.
      if (body && RulesChange(body, fonts, &summary)) {
        ++would_change;
        PrintNote(document.name, summary, diff);
        continue;
      }
      // Counts both unreadable bodies and those the rules leave alone; only the former have a
      // reason to report. Of 10 documents with 6 changed, 1 unreadable and 3 unaffected, `left`
      // ends at 4 and one line goes to standard error.
      ++left;
      if (why != nullptr) {
        ReportLeftAlone("Would be left as it is", document.doc_id, document.name, why);
      }
    }
    host::Call(execute, commit);
    host::CallMethod(store.connection, "close");
  } catch (const host::ErrorPending&) {
    // The error is taken before the connection is closed, so that the handler holds it while
    // further runtime calls are made.
    host::PendingError error = TakeStop();
    if (error.Is(PyExc_SystemExit)) error.Raise();
    CloseQuietly(store.connection);
    if (error.Is(PyExc_KeyboardInterrupt)) StopRun(host::ToPy("Interrupted: nothing was written."));
    StopRun(host::Check(
        PyUnicode_FromFormat("Stopped: %U; nothing was written.", DescribeError(error).get())));
  }
  // Outside the try: a print that fails here is handled by RunRefont, not by the handler above.
  PrintTotals(would_change, left, summary, fonts);
  host::RequestExit(0);
}

}  // namespace fonttool
