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

#include "py_calls.h"
#include "row_values.h"
#include "run_stops.h"
#include "runtime_builtins.h"

namespace fonttool {

using host::Obj;

namespace {

// The three columns, as the pass reads them; no row is fetched.
constexpr const char kColumnsSql[] = "select docID, docDisplayName, docData from DocObj limit 0";
// What DocObj is in the main schema: table or view, and without rowid or not.
constexpr const char kKindSql[] =
    "select type, wr from pragma_table_list('DocObj') where schema = 'main'";
// The keys, in the order of a plain select over the table: a full scan,
// which for a table with rowids is rowid order (NOT INDEXED: a covering
// index would give the rowids in the order of its own key).
constexpr const char kRowidsSql[] = "select rowid from DocObj not indexed";
constexpr const char kDocIdsSql[] = "select docID from DocObj";
constexpr const char kOpeningFailed[] =
    "Error opening DB: Might be wrong DB name, no permissions or the DB just does not exist.";

// The name's bytes as the file system sees them: the runtime's file-system
// encoding, with undecodable bytes of the command line restored.  A NUL is
// refused (ValueError), as for any file name.
std::string FileSystemBytes(const Obj& db_name) {
  PyObject* raw = nullptr;
  if (!PyUnicode_FSConverter(db_name.get(), &raw)) throw host::ErrorPending{};
  Obj bytes = Obj::Steal(raw);
  return std::string(PyBytes_AS_STRING(raw), static_cast<size_t>(PyBytes_GET_SIZE(raw)));
}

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

// A file: URI for the path that opens it for reading and writing and never
// creates it.  Every byte but the unreserved ones is percent-encoded, so
// '?', '#' and '%' in a file name stay part of the path; the empty
// authority keeps a path that starts with "//" a path.
Obj ReadWriteUri(const Obj& db_name) {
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
  uri += "?mode=rw";
  return host::ToPy(uri);
}

[[noreturn]] void ReportOpeningFailure() {
  host::PendingError error = TakeStop();
  if (error.Is(PyExc_SystemExit)) error.Raise();
  host::Print({host::ToPy(kOpeningFailed)});
  StopRun(host::Check(PyUnicode_FromFormat("Cause: %U", DescribeError(error).get())));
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
  host::CallMethod(cursor, "execute", "BEGIN IMMEDIATE");
  Obj version = host::Check(PySequence_GetItem(Fetch(cursor, "PRAGMA user_version").get(), 0));
  host::CallMethod(cursor, "execute",
                   host::Check(PyUnicode_FromFormat("PRAGMA user_version = %S", version.get())));
  host::CallMethod(cursor, "execute", "ROLLBACK");
}

// The codec of the database's text.
Obj BodyEncoding(const Obj& cursor) {
  Obj name = host::Check(PySequence_GetItem(Fetch(cursor, "PRAGMA encoding").get(), 0));
  if (host::Equals(name, "UTF-16le")) return host::ToPy("utf-16-le");
  if (host::Equals(name, "UTF-16be")) return host::ToPy("utf-16-be");
  return host::ToPy("utf-8");
}

DocumentKeys ReadKeys(const Obj& cursor, bool by_rowid) {
  DocumentKeys keys;
  keys.by_rowid = by_rowid;
  if (!by_rowid) keys.doc_ids = host::Check(PyList_New(0));
  host::CallMethod(cursor, "execute", by_rowid ? kRowidsSql : kDocIdsSql);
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

DocumentStore OpenDocumentStore(const Obj& sqlite3, const Obj& db_name) {
  try {
    DocumentStore store;
    // No implicit transactions: each document gets its own, and nothing is
    // held between them.
    Obj options = host::Dict({{"uri", host::ToPy(true)},
                              {"timeout", host::ToPy(kBusyTimeoutSeconds)},
                              {"isolation_level", host::None()}});
    store.connection =
        host::CallWithKeywords(host::Attr(sqlite3, "connect"), options, ReadWriteUri(db_name));
    // Text that is not valid UTF-8 must not end the pass in the middle.
    host::SetAttr(store.connection, "text_factory", StrictUtf8TextFactory());
    store.cursor = host::CallMethod(store.connection, "cursor");
    store.body_encoding = BodyEncoding(store.cursor);
    host::CallMethod(store.cursor, "execute", kColumnsSql);
    Obj kind = Fetch(store.cursor, kKindSql);
    store.is_view = kind.get() != Py_None &&
                    host::Equals(host::Check(PySequence_GetItem(kind.get(), 0)), "view");
    const bool without_rowid =
        kind.get() != Py_None && host::IsTrue(host::Check(PySequence_GetItem(kind.get(), 1)));
    ProveWritable(store.cursor);
    store.keys = ReadKeys(store.cursor, !store.is_view && !without_rowid);
    return store;
  } catch (const host::ErrorPending&) {
    ReportOpeningFailure();
  }
}

}  // namespace fonttool
