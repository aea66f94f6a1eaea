// The guarded opening of the document database: connection, cursors and the
// SELECT over every document.
#pragma once

#include "py_object.h"

namespace fonttool {

struct DocumentStore {
  host::Obj connection;     // DBConnection
  host::Obj select_cursor;  // DBCursorA: runs the SELECT and is iterated
  host::Obj update_cursor;  // DBCursorB: runs the updates
  host::Obj update_sql;     // SQLCmdB
};

// Opens the existing database file that `db_name` names, for reading and
// writing (a missing file is an error, never created), and starts the
// SELECT.  Any failure, an interrupt included, prints the fixed message on
// standard output and its cause on standard error, and ends the process
// with status 1.
DocumentStore OpenDocumentStore(const host::Obj& sqlite3, const host::Obj& db_name);

}  // namespace fonttool
