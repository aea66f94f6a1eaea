// SPDX-License-Identifier: GPL-3.0-or-later
// The guarded opening of the document database: the file checked before the
// user is asked, then the connection, the proof that it can be written, and
// the keys of every document.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "py_object.h"

namespace fonttool {

// How long a statement waits for another program's lock (the runtime's
// default, kept), and what running into it means.
inline constexpr double kBusyTimeoutSeconds = 5.0;
inline constexpr const char kBusyMeaning[] =
    "the database is locked: another program kept it busy for more than 5 seconds";

// The documents of the pass, each by its own key, in the order in which the
// table delivers its rows.  Rowids for a table that has them; otherwise (a
// view, a WITHOUT ROWID table) the docID values, as before.
struct DocumentKeys {
  bool by_rowid = true;
  std::vector<long long> rowids;
  host::Obj doc_ids;  // a list, when not by_rowid

  std::size_t size() const;
  host::Obj At(std::size_t i) const;
};

enum class Access { kReadOnly, kReadWrite };

struct DocumentStore {
  host::Obj connection;  // in autocommit mode: the pass makes its own transactions
  host::Obj cursor;
  bool is_view = false;     // an UPDATE of a view counts no rows
  host::Obj body_encoding;  // the codec of the database's text: utf-8, utf-16-le, utf-16-be
  DocumentKeys keys;
};

// Before the user is asked: `db_name` must name an existing regular file
// that can be opened for reading.  Otherwise the opening failure (below).
void CheckDatabaseFile(const host::Obj& db_name);

// Before the user is asked, too: the file, opened for reading only, must be
// an SQLite database with a table (or view) DocObj that has the columns
// docID, docDisplayName and docData.  Otherwise the opening failure, with
// the cause in a sentence.  A database that another program holds locked,
// or that needs a recovery only a writer can make, is left to the opening.
void CheckNotesDatabase(const host::Obj& sqlite3, const host::Obj& db_name);

// Opens the existing database file that `db_name` names (a missing file is
// an error, never created), checks that DocObj has the three columns and
// reads the keys.  For reading and writing, it first makes sure the
// database can be written (a read-only file, folder or disk, or another
// program's lock held past the busy timeout, fails here, before anything is
// changed); for reading only, nothing is ever written.  Any failure, an
// interrupt included, prints the fixed message on standard output and its
// cause on standard error, and ends the process with status 1.
DocumentStore OpenDocumentStore(const host::Obj& sqlite3, const host::Obj& db_name,
                                Access access = Access::kReadWrite);

// A file: URI that opens the existing database at `path` as `access` says
// and never creates it: every byte but the unreserved ones is
// percent-encoded, so that no character of a file name is read as part of
// the URI.
host::Obj DatabaseUri(const host::Obj& path, Access access);

// A file name's bytes as the file system sees them: the runtime's
// file-system encoding, with undecodable bytes of the command line
// restored.  A NUL is refused (ValueError), as for any file name.
std::string FileSystemBytes(const host::Obj& name);

// The runtime's sqlite3.connect for such a URI, with the busy timeout, in
// autocommit mode.
host::Obj ConnectTo(const host::Obj& sqlite3, const host::Obj& uri);

// Closes a connection (null: none), keeping the error that is pending and
// ignoring any that closing raises: what was not committed is rolled back.
void CloseQuietly(const host::Obj& connection);

}  // namespace fonttool
