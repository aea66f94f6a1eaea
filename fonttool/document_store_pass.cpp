// SPDX-License-Identifier: GPL-3.0-or-later
#include "document_store_pass.h"

#include <malloc.h>

#include <chrono>
#include <utility>

#include "backup_copies.h"
#include "document_sql.h"
#include "py_calls.h"
#include "row_values.h"
#include "run_stops.h"
#include "runtime_builtins.h"
#include "store_opening.h"

namespace fonttool {

using host::Obj;

namespace {

constexpr const char kNoRowid[] =
    "DocObj has no rowids (it is a view or a WITHOUT ROWID table): documents are found by their "
    "docID, and one whose docID is not unique is left as it was.";

// Documents are committed together, as many as are done in kBatchAtMost:
// a commit per document made the pass spend three quarters of its time in
// the kernel, syncing.  A pass stopped midway keeps the batches committed
// before, and says how many documents they rewrote.
constexpr auto kBatchAtMost = std::chrono::milliseconds(75);

// Another program that wants to write waits while Refont holds the
// database.  Tessary asks every 0.1 s whether anyone holds it, and SQLite's
// busy handler retries at least as often; so, after at most kHoldAtMost of
// batches one after the other, the pass lets go for longer than such a
// retry takes to come round, and a save gets in within a second.
constexpr auto kHoldAtMost = std::chrono::milliseconds(700);
constexpr double kLetGoSeconds = 0.15;

void ReportLeftAsItWas(const Obj& doc_id, const Obj& name, const char* why) {
  ReportLeftAlone("Left as it was", doc_id, name, why);
}

// The step objects of the pass, looked up once.
struct Pass {
  const FontChoice& fonts;
  const DocumentStore& store;
  Obj execute;  // cursor.execute
  Obj fetch_all;
  Obj select_sql, update_sql, begin_sql, commit_sql;
  // Where DocObj has triggers, each update has a savepoint of its own, so
  // that one a trigger refused is taken back alone.  (Without triggers an
  // update of the row just read writes exactly that row.)
  bool guard_updates;
  Obj savepoint_sql, rollback_to_sql, release_sql;

  Obj Run(const Obj& sql) const { return host::Call(execute, sql); }
  Obj Run(const Obj& sql, const Obj& params) const { return host::Call(execute, sql, params); }
};

// Visits one document, inside the batch's transaction: its Updating line,
// the rewrite, and the UPDATE when the body changed.  True when its new
// body was written.  A document deleted since the keys were read is passed
// over.
bool RewriteDocument(const Pass& pass, const Obj& key) {
  pass.Run(pass.select_sql, host::Tuple(key));
  DocumentRow document = TakeDocumentRow(host::Call(pass.fetch_all));
  if (document.matches == 0) {
    if (!pass.store.keys.by_rowid) ReportLeftAsItWas(key, host::None(), "no row matches its key");
    return false;
  }

  host::Print({host::ToPy("Updating: "), PrintableName(document.name)});

  const char* why = nullptr;
  Obj body = DocumentText(document, pass.store.body_encoding, &why);
  Obj rewritten = body ? RewrittenBody(std::move(body), pass.fonts) : Obj();
  const Obj& doc_id = document.doc_id;
  const Obj& name = document.name;
  if (!rewritten) {  // nothing to write
    if (why != nullptr) ReportLeftAsItWas(doc_id, name, why);
    return false;
  }

  if (pass.guard_updates) pass.Run(pass.savepoint_sql);
  Obj update = pass.Run(pass.update_sql, host::Tuple(rewritten, key));
  rewritten = Obj();
  // A view's INSTEAD OF trigger does the writing there: the UPDATE itself
  // counts no row.  On a table exactly this one row must be written; a
  // trigger may have refused it.
  const long written = pass.store.is_view ? 1 : host::AsLong(host::Attr(update, "rowcount"));
  if (written != 1) {
    if (pass.guard_updates) {
      pass.Run(pass.rollback_to_sql);
      pass.Run(pass.release_sql);
    }
    ReportLeftAsItWas(doc_id, name,
                      written == 0 ? "no row was written" : "its key matches more than one row");
    return false;
  }
  if (pass.guard_updates) pass.Run(pass.release_sql);
  return true;
}

// Rows that another program (or a trigger) added while the pass ran were
// not visited: said, so that the user knows to run Refont again.  New rows
// get rowids above every one there was.
void ReportDocumentsAdded(const Pass& pass) {
  const DocumentKeys& keys = pass.store.keys;
  if (!keys.by_rowid) return;
  if (keys.rowids.empty()) {
    pass.Run(host::ToPy(sql::kCountDocuments));
  } else {
    pass.Run(host::ToPy(sql::kCountAddedAfter),
             host::Tuple(host::Check(PyLong_FromLongLong(keys.rowids.back()))));
  }
  Obj count = host::Check(PySequence_GetItem(host::Call(pass.fetch_all).get(), 0));
  const long added = host::AsLong(host::Check(PySequence_GetItem(count.get(), 0)));
  if (added == 0) return;
  host::PrintError({host::Check(PyUnicode_FromFormat(
      "%ld %s added while Refont ran and left as %s; run Refont again to rewrite %s too.", added,
      added == 1 ? "document was" : "documents were", added == 1 ? "it was" : "they were",
      added == 1 ? "it" : "them"))});
}

bool HasTriggers(const DocumentStore& store) {
  Obj rows = host::CallMethod(host::CallMethod(store.cursor, "execute", sql::kCountTriggers),
                              "fetchall");
  Obj count = host::Check(PySequence_GetItem(rows.get(), 0));
  return host::AsLong(host::Check(PySequence_GetItem(count.get(), 0))) > 0;
}

// Refont --undo with the database's name as a shell reads it.
Obj UndoCommand(const Obj& ns, const Obj& db_name) {
  Obj quoted = host::CallMethod(host::Import("shlex", ns), "quote", db_name);
  return host::Check(PyUnicode_FromFormat("Refont --undo %U", quoted.get()));
}

}  // namespace

void RunDocumentStorePass(const Obj& ns, const Obj& db_name, const FontChoice& fonts,
                          bool make_copy) {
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

  // The database as it is, copied and checked before the first change; or
  // a sentence, status 1 and nothing changed.
  Obj copy;
  if (make_copy) {
    Obj fonts_given = host::Check(PyList_New(0));
    for (const char* value : {"PropFontName", "PropFontSize", "MonoFontName", "MonoFontSize"}) {
      host::CheckStatus(PyList_Append(fonts_given.get(), host::Global(ns, value).get()));
    }
    copy = MakePassCopy(ns, store.connection, db_name, fonts_given);
  }
  // How to take the pass back, once it has begun.
  Obj undo = copy ? UndoCommand(ns, db_name) : Obj();

  Pass pass{fonts,
            store,
            host::Attr(store.cursor, "execute"),
            host::Attr(store.cursor, "fetchall"),
            host::ToPy(sql::SelectDocument(store.keys.by_rowid)),
            host::ToPy(sql::UpdateDocument(store.keys.by_rowid)),
            host::ToPy(sql::kBeginImmediate),
            host::ToPy(sql::kCommit),
            HasTriggers(store),
            host::ToPy(sql::kSavepoint),
            host::ToPy(sql::kRollbackToSavepoint),
            host::ToPy(sql::kReleaseSavepoint)};
  Obj sleep = host::Attr(host::Import("time", ns), "sleep");

  // The documents in batches of about kBatchAtMost of work, each batch one
  // write transaction; now and then the database is let go.
  const std::size_t total = store.keys.size();
  std::size_t committed = 0;  // documents rewritten by the batches committed
  std::size_t in_batch = 0;   // documents rewritten in the batch under way
  bool batch_open = false;
  try {
    using Clock = std::chrono::steady_clock;
    auto held_since = Clock::now(), batch_since = held_since;
    auto commit = [&] {
      pass.Run(pass.commit_sql);
      batch_open = false;
      committed += in_batch;
      in_batch = 0;
    };
    for (std::size_t i = 0; i < total; ++i) {
      host::PeriodicTurn();
      if (!batch_open) {
        pass.Run(pass.begin_sql);
        batch_open = true;
        batch_since = Clock::now();
      }
      if (RewriteDocument(pass, store.keys.At(i))) ++in_batch;
      if (Clock::now() - batch_since < kBatchAtMost) continue;
      commit();
      if (Clock::now() - held_since >= kHoldAtMost) {
        host::Call(sleep, kLetGoSeconds);
        held_since = Clock::now();
      }
    }
    if (batch_open) commit();
    ReportDocumentsAdded(pass);
    host::CallMethod(store.connection, "close");
    host::Print({host::ToPy("Done!")});
    if (copy) {
      host::Print({host::ToPy("Copy of the database before this pass:"), copy});
      host::Print({host::ToPy("To take this pass back:"), undo});
    }
  } catch (const host::ErrorPending&) {
    host::PendingError error = TakeStop();
    if (error.Is(PyExc_SystemExit)) error.Raise();
    // What was not committed is rolled back as the connection closes.
    CloseQuietly(store.connection);
    // The batch under way is taken back: what the sentence counts is what
    // was committed, and what --undo puts back.
    const std::string counted = DocumentsDone(committed, total);
    Obj next = copy ? host::Check(PyUnicode_FromFormat(
                          "run Refont again to finish, or %U to take them back", undo.get()))
                    : host::ToPy("run Refont again to finish");
    if (error.Is(PyExc_KeyboardInterrupt)) {
      StopRun(
          host::Check(PyUnicode_FromFormat("Interrupted: %s; %U.", counted.c_str(), next.get())));
    }
    StopRun(host::Check(PyUnicode_FromFormat("Stopped: %U; %s; %U.", DescribeError(error).get(),
                                             counted.c_str(), next.get())));
  }

  host::RequestExit(0);
}

}  // namespace fonttool
