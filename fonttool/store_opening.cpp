// SPDX-License-Identifier: GPL-3.0-or-later
#include "store_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "document_sql.h"
#include "py_calls.h"
#include "row_key_rule.h"
#include "row_values.h"
#include "run_stops.h"
#include "runtime_builtins.h"

namespace fonttool {

using host::Obj;

namespace {

constexpr const char kOpeningFailed[] =
    "Error opening DB: Might be wrong DB name, no permissions or the DB just does not exist.";

// Made absolute against the current directory without resolving anything,
// so the file opened is the one the name gives.
std::string AbsolutePath(std::string path) {
  if (!path.empty() && path.front() == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) {
    PyErr_SetFromErrno(PyExc_OSError);
    throw host::ErrorPending{};
  }
  std::string absolute(cwd.get());
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

[[noreturn]] void StopOpening(const Obj& cause) {
  host::Print({host::ToPy(kOpeningFailed)});
  StopRun(host::Check(PyUnicode_FromFormat("Cause: %U", cause.get())));
}

[[noreturn]] void ReportOpeningFailure() {
  host::PendingError error = TakeStop();
  if (error.Is(PyExc_SystemExit)) error.Raise();
  StopOpening(DescribeError(error));
}

constexpr const char* kColumns[] = {"docID", "docDisplayName", "docData"};

// What keeps the database from holding notes, as the end of a sentence;
// null when nothing does.
Obj MissingFromNotes(const Obj& cursor) {
  Obj names = host::CallMethod(host::CallMethod(cursor, "execute", sql::kColumnNames), "fetchall");
  if (PyList_GET_SIZE(names.get()) == 0) {
    return host::ToPy("the database has no table DocObj, so it holds no Tessary notes");
  }
  Obj missing = host::Check(PyList_New(0));
  for (const char* column : kColumns) {
    Obj row = host::Tuple(host::CallMethod(host::ToPy(column), "lower"));
    if (!host::CheckStatus(PySequence_Contains(names.get(), row.get()))) {
      host::CheckStatus(PyList_Append(missing.get(), host::ToPy(column).get()));
    }
  }
  const Py_ssize_t count = PyList_GET_SIZE(missing.get());
  if (count == 0) return Obj();
  return host::Check(PyUnicode_FromFormat(
      "the table DocObj has no column%s %U, so it holds no Tessary notes", count == 1 ? "" : "s",
      host::CallMethod(host::ToPy(", "), "join", missing).get()));
}

// Python's OSError for errno and the name, as open() would raise it.
[[noreturn]] void RaiseFileError(int error, const Obj& db_name) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, db_name.get());
  throw host::ErrorPending{};
}

Obj Fetch(const Obj& cursor, const char* sql) {
  return host::CallMethod(host::CallMethod(cursor, "execute", sql), "fetchone");
}

// Writes the database's header with its own value and rolls it back: the
// rollback journal is made, as for any change, so a read-only file, folder
// or disk fails here; and another writer is waited for as long as for any
// statement.  The file itself is not written.
void ProveWritable(const Obj& cursor) {
  host::CallMethod(cursor, "execute", sql::kBeginImmediate);
  Obj version = host::Check(PySequence_GetItem(Fetch(cursor, sql::kUserVersion).get(), 0));
  host::CallMethod(cursor, "execute",
                   host::Check(PyUnicode_FromFormat(sql::kSetUserVersion, version.get())));
  host::CallMethod(cursor, "execute", sql::kRollback);
}

// The codec of the database's text.
Obj BodyEncoding(const Obj& cursor) {
  Obj name = host::Check(PySequence_GetItem(Fetch(cursor, sql::kEncoding).get(), 0));
  if (host::Equals(name, "UTF-16le")) return host::ToPy("utf-16-le");
  if (host::Equals(name, "UTF-16be")) return host::ToPy("utf-16-be");
  return host::ToPy("utf-8");
}

DocumentKeys ReadKeys(const Obj& cursor, bool by_rowid) {
  DocumentKeys keys;
  keys.by_rowid = by_rowid;
  if (!by_rowid) keys.doc_ids = host::Check(PyList_New(0));
  host::CallMethod(cursor, "execute", by_rowid ? sql::kRowids : sql::kDocIds);
  host::ForEach(cursor, [&](Obj row) {
    Obj key = host::Check(PySequence_GetItem(row.get(), 0));
    if (by_rowid) {
      const long long rowid = PyLong_AsLongLong(key.get());
      if (rowid == -1 && PyErr_Occurred()) throw host::ErrorPending{};
      keys.rowids.push_back(rowid);
    } else {
      host::CheckStatus(PyList_Append(keys.doc_ids.get(), key.get()));
    }
    return true;
  });
  return keys;
}

}  // namespace

// '?', '#' and '%' in a file name stay part of the path; the empty
// authority keeps a path that starts with "//" a path.
Obj DatabaseUri(const Obj& db_name, Access access) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : AbsolutePath(FileSystemBytes(db_name))) {
    if (IsUnreserved(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  uri += access == Access::kReadOnly ? "?mode=ro" : "?mode=rw";
  return host::ToPy(uri);
}

Obj ConnectTo(const Obj& sqlite3, const Obj& uri) {
  // No implicit transactions: each step makes its own, and nothing is held
  // between them.
  Obj options = host::Dict({{"uri", host::ToPy(true)},
                            {"timeout", host::ToPy(kBusyTimeoutSeconds)},
                            {"isolation_level", host::None()}});
  Obj connection = host::CallWithKeywords(host::Attr(sqlite3, "connect"), options, uri);
  // Text that is not valid UTF-8 must not end a step in the middle.
  host::SetAttr(connection, "text_factory", StrictUtf8TextFactory());
  return connection;
}

std::string FileSystemBytes(const Obj& name) {
  PyObject* raw = nullptr;
  if (!PyUnicode_FSConverter(name.get(), &raw)) throw host::ErrorPending{};
  Obj bytes = Obj::Steal(raw);
  return std::string(PyBytes_AS_STRING(raw), static_cast<size_t>(PyBytes_GET_SIZE(raw)));
}

void CloseQuietly(const Obj& connection) {
  if (!connection) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (PyObject* ignored = PyObject_CallMethod(connection.get(), "close", nullptr)) {
    Py_DECREF(ignored);
  }
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
}

std::size_t DocumentKeys::size() const {
  return by_rowid ? rowids.size() : static_cast<std::size_t>(PyList_GET_SIZE(doc_ids.get()));
}

Obj DocumentKeys::At(std::size_t i) const {
  if (by_rowid) return host::Check(PyLong_FromLongLong(rowids[i]));
  return Obj::Borrow(PyList_GET_ITEM(doc_ids.get(), static_cast<Py_ssize_t>(i)));
}

void CheckDatabaseFile(const Obj& db_name) {
  try {
    const std::string path = FileSystemBytes(db_name);
    struct stat file;
    if (stat(path.c_str(), &file) != 0) RaiseFileError(errno, db_name);
    if (S_ISDIR(file.st_mode)) RaiseFileError(EISDIR, db_name);
    if (!S_ISREG(file.st_mode)) {
      PyErr_Format(PyExc_OSError, "not a regular file: %R", db_name.get());
      throw host::ErrorPending{};
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) RaiseFileError(errno, db_name);
    close(fd);
  } catch (const host::ErrorPending&) {
    ReportOpeningFailure();
  }
}

void CheckNotesDatabase(const Obj& sqlite3, const Obj& db_name) {
  Obj connection;
  Obj missing;
  try {
    // No waiting here: another program's lock is the opening's to wait for.
    Obj options = host::Dict({{"uri", host::ToPy(true)},
                              {"timeout", host::ToPy(0.0)},
                              {"isolation_level", host::None()}});
    connection = host::CallWithKeywords(host::Attr(sqlite3, "connect"), options,
                                        DatabaseUri(db_name, Access::kReadOnly));
    missing = MissingFromNotes(host::CallMethod(connection, "cursor"));
    host::CallMethod(connection, "close");
  } catch (const host::ErrorPending&) {
    host::PendingError error = TakeStop();
    CloseQuietly(connection);
    if (error.Is(PyExc_SystemExit)) error.Raise();
    switch (SqlitePrimaryCode(error)) {
      case 5:  // SQLITE_BUSY
      case 6:  // SQLITE_LOCKED
      case 8:  // SQLITE_READONLY: a hot journal that a writer must roll back
        return;
      default:
        StopOpening(DescribeError(error));
    }
  }
  if (missing) StopOpening(missing);
}

DocumentStore OpenDocumentStore(const Obj& sqlite3, const Obj& db_name, Access access) {
  try {
    DocumentStore store;
    store.connection = ConnectTo(sqlite3, DatabaseUri(db_name, access));
    store.cursor = host::CallMethod(store.connection, "cursor");
    store.body_encoding = BodyEncoding(store.cursor);
    host::CallMethod(store.cursor, "execute", sql::kColumns);
    Obj kind = Fetch(store.cursor, sql::kKind);
    // No row (an SQLite too old to list tables) is read as a table with rowids.
    const bool is_view =
        kind.get() != Py_None &&
        host::Equals(host::Check(PySequence_GetItem(kind.get(), 0)), "view");
    const bool without_rowid =
        kind.get() != Py_None && host::IsTrue(host::Check(PySequence_GetItem(kind.get(), 1)));
    store.is_view = is_view;
    if (access == Access::kReadWrite) ProveWritable(store.cursor);
    store.keys = ReadKeys(store.cursor, ChooseRowKey(is_view, without_rowid) == RowKey::kRowid);
    return store;
  } catch (const host::ErrorPending&) {
    ReportOpeningFailure();
  }
}

}  // namespace fonttool
