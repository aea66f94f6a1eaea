// SPDX-License-Identifier: GPL-3.0-or-later
#include "pass_undo.h"

#include <string>
#include <string_view>
#include <utility>

#include "backup_copies.h"
#include "document_sql.h"
#include "font_rules.h"
#include "py_calls.h"
#include "row_values.h"
#include "run_stops.h"
#include "runtime_builtins.h"
#include "store_opening.h"

namespace fonttool {

using host::Obj;

namespace {

// The view points into the UTF-8 buffer that the str object itself caches, so it is valid only
// while that object lives. A null result means Python has already set an exception, for example
// for a lone surrogate, and ErrorPending carries it on.
std::string_view Utf8(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) throw host::ErrorPending{};
  return {data, static_cast<std::size_t>(size)};
}

// Gives a borrowed reference that lives only as long as the dict holds it. A missing key and a
// value that is no dict both come back as nullptr.
PyObject* Field(const Obj& dict, const char* key) {
  return PyDict_Check(dict.get()) ? PyDict_GetItemString(dict.get(), key) : nullptr;
}

// The four fonts of the pass, from its record; false when it names none.
// The record keeps the texts alive for as long as the fonts are used.
bool FontsOfPass(const PassCopy& copy, FontChoice* fonts) {
  PyObject* given = Field(Obj::Borrow(Field(copy.record, "refont")), "fonts");
  // The list must hold exactly four strings in the order of FontChoice's fields: proportional name
  // and size, then monospace name and size.
  if (given == nullptr || !PyList_Check(given) || PyList_GET_SIZE(given) != 4) return false;
  for (Py_ssize_t i = 0; i < 4; ++i) {
    if (!PyUnicode_Check(PyList_GET_ITEM(given, i))) return false;
  }
  *fonts = {Utf8(PyList_GET_ITEM(given, 0)), Utf8(PyList_GET_ITEM(given, 1)),
            Utf8(PyList_GET_ITEM(given, 2)), Utf8(PyList_GET_ITEM(given, 3))};
  return true;
}

// Documents without text, those the rules do not change and those that already hold their old text
// are in neither count.
struct Tally {
  std::size_t put_back = 0, left = 0;
};

// One document of the copy: put back, passed over, or listed.
void TakeBack(const DocumentStore& store, const Obj& copy_row, const FontChoice& fonts,
              Tally* tally) {
  auto item = [&](Py_ssize_t i) { return host::Check(PySequence_GetItem(copy_row.get(), i)); };
  const char* why = nullptr;
  Obj before = BodyText(item(3), item(4), store.body_encoding, &why);
  if (!before) return;  // no text: the pass left it as it was
  // The copy holds only the text from before the pass, so the text the pass wrote is worked out
  // again by running the same rules with the recorded fonts.
  Obj rewritten = RewrittenBody(before, fonts);
  if (!rewritten) return;  // the pass did not change it

  const Obj key = item(0);
  Obj found =
      store.keys.by_rowid
          ? host::CallMethod(store.cursor, "execute", sql::kSameRow, host::Tuple(key, item(1)))
          : host::CallMethod(store.cursor, "execute", sql::SelectDocument(false), host::Tuple(key));
  DocumentRow now = TakeDocumentRow(host::CallMethod(found, "fetchall"));
  Obj name = now.matches == 1 ? now.name : item(2);
  // Unless exactly one row matches, current stays empty, both comparisons below fail and the
  // document is listed as left.
  Obj current = now.matches == 1 ? DocumentText(now, store.body_encoding, &why) : Obj();
  const char* said = now.matches == 0 ? "Deleted since the pass, not put back: "
                                      : "Changed since the pass, left as it is: ";
  // Only a text equal to what the pass wrote is replaced. A single later edit makes the two
  // differ, and the edit is kept.
  if (current && host::Equals(current, rewritten)) {
    Obj update = host::CallMethod(store.cursor, "execute", sql::UpdateDocument(store.keys.by_rowid),
                                  host::Tuple(before, key));
    // A view's INSTEAD OF trigger does the writing there; on a table, a
    // trigger of the user's may refuse it.
    if (store.is_view || host::AsLong(host::Attr(update, "rowcount")) == 1) {
      ++tally->put_back;
      return;
    }
    said = "Not put back, no row was written: ";
  } else if (current && host::Equals(current, before)) {
    return;  // the pass stopped before it came to this one
  }
  ++tally->left;
  host::Print({host::ToPy(said), PrintableName(name)});
}

// Status 0 goes out through Print, any other through PrintError. RequestExit must not return,
// since callers rely on control ending here.
[[noreturn]] void NothingToUndo(const Obj& sentence, int status) {
  if (status == 0) {
    host::Print({sentence});
  } else {
    host::PrintError({sentence});
  }
  host::RequestExit(status);
}

}  // namespace

// All checks of the record come before the store is opened, so a refused undo touches no document.
// The documents are then put back in one transaction: either every update is committed or none is.
void UndoLastPass(const Obj& ns, const Obj& db_name) {
  ReplaceUnencodableOutput(host::Global(ns, "sys"));
  const Obj sqlite3 = host::Global(ns, "sqlite3");

  const PassCopy copy = FindLastPassCopy(ns, db_name);
  if (!copy.record) {
    NothingToUndo(host::Check(PyUnicode_FromFormat(
                      "Nothing to undo: no copy made by Refont before a pass on %R is in %R.",
                      db_name.get(), BackupFolderOf(ns, db_name).get())),
                  1);
  }
  PyObject* made = Field(copy.record, "made");
  PyObject* undone = Field(Obj::Borrow(Field(copy.record, "refont")), "undone");
  if (undone != nullptr && undone != Py_None) {
    NothingToUndo(host::Check(PyUnicode_FromFormat(
                      "Nothing to undo: the last pass on %R, of %S, was taken back at %S.",
                      db_name.get(), made, undone)),
                  0);
  }
  FontChoice fonts;
  if (!FontsOfPass(copy, &fonts)) {
    StopRun(host::Check(PyUnicode_FromFormat(
        "Stopped: the record %R does not name the fonts of its pass; nothing was changed.",
        copy.record_path.get())));
  }

  host::Print(
      {host::ToPy("Taking back the pass of"), Obj::Borrow(made), host::ToPy("on :"), db_name});
  host::Print({host::ToPy("From the copy:"), copy.database});

  DocumentStore store = OpenDocumentStore(sqlite3, db_name);
  Obj source;
  Tally tally;
  bool committed = false;
  try {
    source = ConnectTo(sqlite3, DatabaseUri(copy.database, Access::kReadOnly));
    Obj rows = host::CallMethod(source, "execute", sql::CopyRows(store.keys.by_rowid));
    // Taking SQLite's write lock before the first document is read keeps other connections from
    // changing a document between its comparison and its update.
    host::CallMethod(store.cursor, "execute", sql::kBeginImmediate);
    host::ForEach(rows, [&](Obj row) {
      TakeBack(store, row, fonts, &tally);
      return true;
    });
    host::CallMethod(store.cursor, "execute", sql::kCommit);
    // Set only once the commit has succeeded, so the handler below knows whether it may say that
    // nothing was changed.
    committed = true;
    host::CallMethod(source, "close");
    host::CallMethod(store.connection, "close");

    // With 1 put back and 2 left this reads "1 note was put back; 2 notes were left as they are."
    std::string said = WithThousands(tally.put_back) +
                       (tally.put_back == 1 ? " note was" : " notes were") + " put back";
    if (tally.left > 0) {
      said += "; " + WithThousands(tally.left) +
              (tally.left == 1 ? " note was left as it is" : " notes were left as they are");
    }
    // So that a second --undo finds nothing to undo.
    MarkPassUndone(ns, copy, UtcNow());
    host::Print({host::ToPy(said + ".")});
  } catch (const host::ErrorPending&) {
    host::PendingError error = TakeStop();
    // An exit already requested keeps its own status and message instead of being reported as an
    // error.
    if (error.Is(PyExc_SystemExit)) error.Raise();
    CloseQuietly(source);
    CloseQuietly(store.connection);  // rolls back what was not committed
    // A failure after the commit, such as in marking the record, can no longer be rolled back, so
    // the message has to say that the notes were put back.
    if (committed) {
      StopRun(host::Check(PyUnicode_FromFormat(
          "Stopped after the notes were put back: %U; a second Refont --undo finds nothing "
          "more to put back.",
          DescribeError(error).get())));
    }
    if (error.Is(PyExc_KeyboardInterrupt)) StopRun(host::ToPy("Interrupted: nothing was changed."));
    StopRun(host::Check(
        PyUnicode_FromFormat("Stopped: %U; nothing was changed.", DescribeError(error).get())));
  }
  // Stands after the handler, so the normal exit does not pass through it.
  host::RequestExit(0);
}

}  // namespace fonttool
