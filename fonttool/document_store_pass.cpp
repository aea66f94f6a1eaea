// SPDX-License-Identifier: GPL-3.0-or-later
#include "document_store_pass.h"

#include <malloc.h>

#include <chrono>
#include <utility>

#include "py_calls.h"
#include "row_values.h"
#include "run_stops.h"
#include "runtime_builtins.h"
#include "store_opening.h"

namespace fonttool {

using host::Obj;

namespace {

// One document, by its key, inside its own write transaction.  LIMIT 2: a
// docID that is not unique is found out without reading every row it
// matches.
constexpr const char* kSelectSql[] = {
    "select docID, docDisplayName, typeof(docData), CAST(docData AS BLOB) from DocObj"
    " where rowid = ? limit 2",
    "select docID, docDisplayName, typeof(docData), CAST(docData AS BLOB) from DocObj"
    " where docID = ? limit 2"};
constexpr const char* kUpdateSql[] = {"update DocObj set docData = ? where rowid = ?",
                                      "update DocObj set docData = ? where docID = ?"};
constexpr const char kNoRowid[] =
    "DocObj has no rowids (it is a view or a WITHOUT ROWID table): documents are found by their "
    "docID, and one whose docID is not unique is left as it was.";

// Another program that wants to write (an editor saving a note) retries
// while Refont holds the database, at least every 0.1 s (SQLite's busy
// handler).  A pass holds it nearly all the time, one document after the
// other, so every few seconds it lets go for longer than such a retry takes
// to come round.
constexpr auto kHoldAtMost = std::chrono::seconds(3);
constexpr double kLetGoSeconds = 0.15;

// A display name that the output's encoding cannot represent is printed
// with replacement characters instead of ending the pass.  Streams without
// reconfigure (or no stream at all) are left as they are.
void ReplaceUnencodableOutput(const Obj& sys) {
  Obj out = host::Attr(sys, "stdout");
  if (out.get() == Py_None || !PyObject_HasAttrString(out.get(), "reconfigure")) return;
  host::CallWithKeywords(host::Attr(out, "reconfigure"),
                         host::Dict({{"errors", host::ToPy("replace")}}));
}

void ReportLeftAsItWas(const Obj& doc_id, const Obj& name, const char* why) {
  host::PrintError({host::Check(PyUnicode_FromFormat(
      "Left as it was: document %R, %R: %s", doc_id.get(), PrintableName(name).get(), why))});
}

Obj Item(const Obj& row, Py_ssize_t index) {
  return host::Check(PySequence_GetItem(row.get(), index));
}

// The step objects of the pass, looked up once.
struct Pass {
  const FontChoice& fonts;
  const DocumentStore& store;
  Obj execute;  // cursor.execute
  Obj fetch_all;
  Obj select_sql, update_sql, begin_sql, commit_sql, rollback_sql;

  Obj Run(const Obj& sql) const { return host::Call(execute, sql); }
  Obj Run(const Obj& sql, const Obj& params) const { return host::Call(execute, sql, params); }
};

// Visits one document: its Updating line, the rewrite, and the UPDATE
// when the body changed, all in one short write transaction.  A document
// deleted since the keys were read is passed over.
void UpdateDocument(const Pass& pass, const Obj& key) {
  pass.Run(pass.begin_sql);
  pass.Run(pass.select_sql, host::Tuple(key));
  Obj rows = host::Call(pass.fetch_all);
  const Py_ssize_t matches = host::CheckStatus(static_cast<int>(PyList_Size(rows.get())));
  if (matches == 0) {
    pass.Run(pass.commit_sql);
    if (!pass.store.keys.by_rowid) ReportLeftAsItWas(key, host::None(), "no row matches its key");
    return;
  }
  Obj row = Item(rows, 0);
  Obj doc_id = Item(row, 0);
  Obj name = Item(row, 1);
  Obj kind = Item(row, 2);
  Obj stored = Item(row, 3);
  // Neither may keep the stored bytes alive next to the new body.
  row = Obj();
  rows = Obj();

  host::Print({host::ToPy("Updating: "), PrintableName(name)});

  const char* why = nullptr;
  Obj body = matches > 1 ? Obj() : BodyText(kind, stored, pass.store.body_encoding, &why);
  stored = Obj();
  if (matches > 1) why = "its docID is not unique";
  Obj rewritten = body ? RewrittenBody(std::move(body), pass.fonts) : Obj();
  if (!rewritten) {  // nothing to write
    pass.Run(pass.commit_sql);
    if (why != nullptr) ReportLeftAsItWas(doc_id, name, why);
    return;
  }

  Obj update = pass.Run(pass.update_sql, host::Tuple(rewritten, key));
  rewritten = Obj();
  // A view's INSTEAD OF trigger does the writing there: the UPDATE itself
  // counts no row.  On a table exactly this one row must be written; a
  // trigger may have refused it.
  const long written = pass.store.is_view ? 1 : host::AsLong(host::Attr(update, "rowcount"));
  if (written != 1) {
    pass.Run(pass.rollback_sql);
    ReportLeftAsItWas(doc_id, name,
                      written == 0 ? "no row was written" : "its key matches more than one row");
    return;
  }
  pass.Run(pass.commit_sql);
}

// Rows that another program (or a trigger) added while the pass ran were
// not visited: said, so that the user knows to run Refont again.  New rows
// get rowids above every one there was.
void ReportDocumentsAdded(const Pass& pass) {
  const DocumentKeys& keys = pass.store.keys;
  if (!keys.by_rowid) return;
  if (keys.rowids.empty()) {
    pass.Run(host::ToPy("select count(*) from DocObj"));
  } else {
    pass.Run(host::ToPy("select count(*) from DocObj where rowid > ?"),
             host::Tuple(host::Check(PyLong_FromLongLong(keys.rowids.back()))));
  }
  const long added = host::AsLong(Item(Item(host::Call(pass.fetch_all), 0), 0));
  if (added == 0) return;
  host::PrintError({host::Check(PyUnicode_FromFormat(
      "%ld %s added while Refont ran and left as %s; run Refont again to rewrite %s too.", added,
      added == 1 ? "document was" : "documents were", added == 1 ? "it was" : "they were",
      added == 1 ? "it" : "them"))});
}

}  // namespace

void RunDocumentStorePass(const Obj& ns, const Obj& db_name, const FontChoice& fonts) {
  // Documents of a few hundred KB or MB, one after the other, made the
  // allocator hand the top of its heap back after each and fault it in again
  // for the next: a quarter of a pass on a memory-backed folder.  These are
  // the values that glibc's own adjustment reaches after freeing a 32 MB
  // block; larger bodies are mapped and given back whole, as before.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);

  // Display names print with replacements where the output cannot show them.
  ReplaceUnencodableOutput(host::Global(ns, "sys"));

  host::Print({host::ToPy("Loading/setting specified defaults into :"), db_name});

  // The connection, proof that it can be written, and the keys; or status 1.
  DocumentStore store = OpenDocumentStore(host::Global(ns, "sqlite3"), db_name);
  if (!store.keys.by_rowid) host::PrintError({host::ToPy(kNoRowid)});

  const int keyed = store.keys.by_rowid ? 0 : 1;
  Pass pass{fonts,
            store,
            host::Attr(store.cursor, "execute"),
            host::Attr(store.cursor, "fetchall"),
            host::ToPy(kSelectSql[keyed]),
            host::ToPy(kUpdateSql[keyed]),
            host::ToPy("BEGIN IMMEDIATE"),
            host::ToPy("COMMIT"),
            host::ToPy("ROLLBACK")};
  Obj sleep = host::Attr(host::Import("time", ns), "sleep");

  // Each document on its own; nothing is held between two of them.
  const std::size_t total = store.keys.size();
  std::size_t done = 0;
  try {
    auto held_since = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < total; ++i) {
      host::PeriodicTurn();
      if (std::chrono::steady_clock::now() - held_since >= kHoldAtMost) {
        host::Call(sleep, kLetGoSeconds);
        held_since = std::chrono::steady_clock::now();
      }
      UpdateDocument(pass, store.keys.At(i));
      ++done;
    }
    ReportDocumentsAdded(pass);
    host::CallMethod(store.connection, "close");
    host::Print({host::ToPy("Done!")});
  } catch (const host::ErrorPending&) {
    host::PendingError error = TakeStop();
    if (error.Is(PyExc_SystemExit)) error.Raise();
    // What was not committed is rolled back as the connection closes.
    if (PyObject* ignored = PyObject_CallMethod(store.connection.get(), "close", nullptr)) {
      Py_DECREF(ignored);
    }
    PyErr_Clear();
    const std::string counted = DocumentsDone(done, total);
    if (error.Is(PyExc_KeyboardInterrupt)) {
      StopRun(host::Check(
          PyUnicode_FromFormat("Interrupted: %s; run Refont again to finish.", counted.c_str())));
    }
    StopRun(host::Check(PyUnicode_FromFormat("Stopped: %U; %s; run Refont again to finish.",
                                             DescribeError(error).get(), counted.c_str())));
  }

  host::RequestExit(0);
}

}  // namespace fonttool
