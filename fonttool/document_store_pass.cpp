#include "document_store_pass.h"

#include <utility>

#include "py_calls.h"
#include "row_values.h"
#include "runtime_builtins.h"
#include "store_opening.h"

namespace fonttool {

using host::Obj;

namespace {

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
  Obj update_cursor;
  Obj update_sql;
  Obj execute;  // DBCursorB.execute
  Obj commit;   // DBConnection.commit
};

void UpdateDocument(const Pass& pass, Obj row) {
  Obj doc_id = Item(row, 0);
  Obj name = Item(row, 1);
  Obj body = Item(row, 2);
  // The row would keep the old body alive next to the new one.
  row = Obj();

  host::Print({host::ToPy("Updating: "), PrintableName(name)});

  if (!PyUnicode_Check(body.get())) {
    ReportLeftAsItWas(doc_id, name, WhyNotRewritable(body));
    return;
  }

  // Written back whether or not the rules changed it.
  Obj params =
      host::Dict({{"docID", doc_id}, {"docData", RewrittenBody(std::move(body), pass.fonts)}});
  host::Call(pass.execute, pass.update_sql, params);
  params = Obj();
  // A key that matches no row (NULL, or text that is not valid UTF-8, which
  // comes back as a bytearray and is bound as a blob) would otherwise be
  // passed over in silence.
  if (host::AsLong(host::Attr(pass.update_cursor, "rowcount")) == 0) {
    ReportLeftAsItWas(doc_id, name, "no row matches its key");
  }
  host::Call(pass.commit);
}

}  // namespace

void RunDocumentStorePass(const Obj& ns, const Obj& db_name, const FontChoice& fonts) {
  // Display names print with replacements where the output cannot show them.
  ReplaceUnencodableOutput(host::Global(ns, "sys"));

  host::Print({host::ToPy("Loading/setting specified defaults into :"), db_name});

  // Connection, two cursors and the running SELECT, or status 1.
  DocumentStore store = OpenDocumentStore(host::Global(ns, "sqlite3"), db_name);

  // Each row: its Updating line, the rewrite, the UPDATE, a commit.
  Pass pass{fonts, store.update_cursor, store.update_sql,
            host::Attr(store.update_cursor, "execute"), host::Attr(store.connection, "commit")};
  host::ForEach(store.select_cursor, [&](Obj row) {
    UpdateDocument(pass, std::move(row));
    return true;
  });

  // A last commit, then the connection is closed.
  host::Call(pass.commit);
  host::CallMethod(store.connection, "close");

  host::Print({host::ToPy("Done!")});
  host::RequestExit(0);
}

}  // namespace fonttool
