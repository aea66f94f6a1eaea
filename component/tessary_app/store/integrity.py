# SPDX-License-Identifier: GPL-3.0-or-later
"""Whether a notes database is sound, and what can be saved from one that
is not.

check_database
    SQLite's quick_check and the number of notes, on a read-only
    connection of its own: what a backup copy must pass before it counts,
    and what Tessary asks of a database it opens.
salvage
    the notes that can still be read from a damaged database, with their
    order, trash and history, copied into a new database.  SQLite finds a
    row through the pages above it, so where a page is damaged the rows on
    it are lost, but the rows after it can still be reached: the copy goes
    on from past the damage.  A note whose row was lost but whose history
    is readable comes back from its newest revision.

Neither ever writes to the database it reads.
"""

import collections
import contextlib
import os
import sqlite3
import threading

from .attachments import ATTACHMENT_TABLE
from . import revisions
from .conflicts import CONFLICT_TABLE
from .errors import StoreError, sqlite_code
from .notes import NEW_DATABASE_SQL
from .rows import as_text, file_uri, quote_identifier, shown_path

# Problems quick_check lists at most: the first ones say enough.
CHECK_PROBLEMS = 5
# Files up to this size are checked when they are opened, before the list
# is shown (10,000 notes, 45 MB: 0.07 s); bigger ones are checked in the
# worker thread once the window is up (100,000 notes, 450 MB: 1 s).
CHECK_AT_OPENING_BYTES = 64 << 20
# Rows read at a time while salvaging.
CHUNK = 256
LARGEST_ROWID = (1 << 63) - 1
SMALLEST_ROWID = -(1 << 63)
FROM_HISTORY_SUFFIX = " (from history)"
# Tessary's own tables that are salvaged with the notes, in this order.
SIDE_TABLES = ("TessaryNoteOrder", "TessaryTrash", CONFLICT_TABLE, revisions.TEXT_TABLE,
               revisions.REVISION_TABLE, ATTACHMENT_TABLE)

# damaged: SQLite said so (rather than that it could not read the file now).
CheckResult = collections.namedtuple("CheckResult", "ok notes problems damaged",
                                     defaults=(False,))
SalvageReport = collections.namedtuple(
    "SalvageReport", "notes from_history trash revisions unreadable")


def read_only_connection(path, timeout=5.0):
    """A connection of its own that can only read `path`."""
    connection = sqlite3.connect(file_uri(path) + "?mode=ro", uri=True, timeout=timeout,
                                 isolation_level=None, check_same_thread=False)
    connection.text_factory = bytes
    return connection


class CheckStopper:
    """Stops, from any thread, the check of a big file that runs in another
    when the window closes: a check writes nothing, so nothing is cut off."""

    def __init__(self):
        self._lock = threading.Lock()
        self._db = None
        self.stopped = False

    def watch(self, db):
        """The check runs on `db` from now on; False when it is stopped
        already (SQLite forgets an interrupt of a connection at rest)."""
        with self._lock:
            self._db = None if self.stopped else db
            return not self.stopped

    def forget(self):
        with self._lock:
            self._db = None

    def stop(self):
        with self._lock:
            self.stopped = True
            if self._db is not None:
                self._db.interrupt()


STOPPED = CheckResult(False, None, "the check was stopped")


def check_database(path, timeout=5.0, stopper=None):
    """CheckResult(ok, notes, problems): whether quick_check found the file
    sound and DocObj could be counted; problems is a sentence when not.
    A CheckStopper `stopper` can end the check early (it is then not ok,
    and not damaged)."""
    try:
        with contextlib.closing(read_only_connection(path, timeout)) as db:
            if stopper is not None and not stopper.watch(db):
                return STOPPED
            found = [as_text(row[0]) for row in
                     db.execute(f"PRAGMA quick_check({CHECK_PROBLEMS})").fetchall()]
            if found != ["ok"]:
                return CheckResult(False, None, "SQLite found it damaged: " + "; ".join(found),
                                   True)
            notes = db.execute("SELECT count(*) FROM DocObj").fetchone()[0]
            if stopper is not None:
                stopper.forget()
    except sqlite3.Error as error:
        if stopper is not None:
            stopper.forget()
            if sqlite_code(error) == sqlite3.SQLITE_INTERRUPT:
                return STOPPED
        if sqlite_code(error) in (sqlite3.SQLITE_CORRUPT, sqlite3.SQLITE_NOTADB):
            return CheckResult(False, None, f"SQLite found it damaged: {error}", True)
        return CheckResult(False, None, f"it cannot be read: {error}")
    return CheckResult(True, notes, "")


# ------------------------------------------------------------ salvaging

def _schema(db):
    """{table name in lower case: (name, CREATE statement)} of what can be read."""
    try:
        rows = db.execute("SELECT name, sql FROM sqlite_master WHERE type = 'table'").fetchall()
    except sqlite3.Error:
        return {}
    return {as_text(name).lower(): (as_text(name), as_text(sql)) for name, sql in rows if sql}


def _probe(db, table, after):
    """True when SQLite can find its way to the rows past rowid `after`."""
    try:
        db.execute(f"SELECT rowid FROM {quote_identifier(table)} WHERE rowid > ?"
                   " ORDER BY rowid LIMIT 1", (after,)).fetchall()
        return True
    except sqlite3.DatabaseError:
        return False


def _past_damage(db, table, failed):
    """The lowest rowid past `failed` from which the rows can be reached
    again, or None when none can."""
    step, good = 1, None
    while failed + step <= LARGEST_ROWID:
        if _probe(db, table, failed + step):
            good = failed + step
            break
        step *= 2
    if good is None:
        return None
    low = failed + step // 2  # known to fail (or failed itself)
    while good - low > 1:
        middle = (low + good) // 2
        if _probe(db, table, middle):
            good = middle
        else:
            low = middle
    return good


def _after(name, columns, after, limit):
    """A query for the rows of `name` past rowid `after` (None: from the first)."""
    where = "" if after is None else " WHERE rowid > ?"
    return (f"SELECT {columns} FROM {name}{where} ORDER BY rowid LIMIT {limit}",
            () if after is None else (after,))


def _rows(db, table, unreadable):
    """(rowid, every column) of each row of `table` that can be read, by
    rowid; unreadable[0] counts the places where rows could not be."""
    name = quote_identifier(table)
    after = None
    while True:
        try:
            count = 0
            for row in db.execute(*_after(name, "rowid, *", after, CHUNK)):
                count += 1
                after = row[0]
                yield row
            if count < CHUNK:
                return
            continue
        except sqlite3.DatabaseError:
            unreadable[0] += 1
        try:
            following = db.execute(*_after(name, "rowid", after, 1)).fetchall()
        except sqlite3.DatabaseError:
            following = None
        if following == []:
            return
        if following is not None:
            # The next row can be found.  Read alone: the error may have come
            # from the row after it (a cursor steps one row ahead); if it
            # cannot be read, its own pages are damaged, and it alone is lost.
            after = following[0][0]
            try:
                yield from db.execute(f"SELECT rowid, * FROM {name} WHERE rowid = ?",
                                      (after,)).fetchall()
            except sqlite3.DatabaseError:
                pass
            continue
        after = _past_damage(db, table, SMALLEST_ROWID if after is None else after)
        if after is None:
            return


def _rows_without_rowid(db, table, unreadable):
    """A table WITHOUT ROWID is read in one go, up to where it is damaged."""
    try:
        yield from db.execute(f"SELECT * FROM {quote_identifier(table)}")
    except sqlite3.DatabaseError:
        unreadable[0] += 1


def _copy_table(source, target, name, sql, unreadable):
    """Copies what can be read of table `name` into `target`, made with
    `sql`; how many rows were copied."""
    target.execute(sql)
    columns = [as_text(row[1]) for row in target.execute(
        f"PRAGMA table_info({quote_identifier(name)})")]
    with_rowid = "WITHOUT ROWID" not in " ".join(sql.upper().split())
    if with_rowid:
        columns.insert(0, "rowid")
        rows = _rows(source, name, unreadable)
    else:
        rows = _rows_without_rowid(source, name, unreadable)
    # Each value keeps its storage class: text that is not UTF-8 is given
    # as bytes and made text again by CAST.
    values = ", ".join(f"iif(:k{n}, CAST(:v{n} AS TEXT), :v{n})" for n in range(len(columns)))
    insert = (f"INSERT INTO {quote_identifier(name)}"
              f" ({', '.join(map(quote_identifier, columns))}) VALUES ({values})")
    copied = 0
    for row in rows:
        target.execute(insert, _parameters(row))
        copied += 1
    return copied


class _Text(bytes):
    """Text as read from the damaged database: its bytes, told apart from
    a BLOB's."""


def _parameters(row):
    parameters = {}
    for n, value in enumerate(row):
        undecodable = False
        if isinstance(value, _Text):
            try:
                value = value.decode("utf-8")
            except UnicodeDecodeError:
                value, undecodable = bytes(value), True
        parameters[f"k{n}"] = undecodable
        parameters[f"v{n}"] = value
    return parameters


def _check_history(target):
    """Drops the revisions whose version cannot be read back; how many."""
    unreadable = []
    for (text_id,) in target.execute(
            f"SELECT DISTINCT textID FROM {revisions.REVISION_TABLE}").fetchall():
        try:
            revisions.load_text(target, text_id)
        except ValueError:
            unreadable.append(text_id)
    dropped = 0
    for text_id in unreadable:
        dropped += target.execute(f"DELETE FROM {revisions.REVISION_TABLE} WHERE textID = ?",
                                  (text_id,)).rowcount
    return dropped


def _notes_from_history(target):
    """Notes whose row was lost, made again from their newest readable
    revision; how many."""
    lost = target.execute(
        f"SELECT r.docKey, max(r.keptAt) FROM {revisions.REVISION_TABLE} AS r"
        " WHERE r.trashID IS NULL AND NOT EXISTS (SELECT 1 FROM DocObj AS d"
        " WHERE CAST(quote(d.docID) AS BLOB) = r.docKey) GROUP BY r.docKey").fetchall()
    made = 0
    for doc_key, kept_at in lost:
        doc_id, title, text_id = target.execute(
            f"SELECT docID, title, textID FROM {revisions.REVISION_TABLE}"
            " WHERE docKey = ? AND keptAt = ? AND trashID IS NULL"
            " ORDER BY revisionID DESC LIMIT 1", (doc_key, kept_at)).fetchone()
        kind, value = revisions.load_text(target, text_id)
        target.execute(
            "INSERT INTO DocObj (docID, docDisplayName, docData)"
            f" VALUES (:id, :title, {revisions.STORED_VALUE_SQL})",
            {"id": doc_id, "title": as_text(title, "(untitled)") + FROM_HISTORY_SUFFIX,
             "kind": kind, "value": revisions.stored_value(kind, value)})
        made += 1
    return made


def salvage(path, new_path):
    """Copies the readable notes of the damaged database `path`, with its
    order, trash and history, into a new database `new_path`, which must
    not exist.  A SalvageReport; StoreError with a sentence when nothing
    can be read or the new file cannot be made."""
    folder = os.path.dirname(os.path.abspath(new_path))
    temporary = os.path.join(folder, f".tessary-salvage-{os.getpid()}-{os.urandom(6).hex()}.db")
    unreadable = [0]
    try:
        with contextlib.closing(read_only_connection(path)) as source:
            source.text_factory = _Text
            schema = _schema(source)
            os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
            with contextlib.closing(sqlite3.connect(temporary, isolation_level=None)) as target:
                target.execute("BEGIN")
                notes_sql = schema.get("docobj", ("DocObj", NEW_DATABASE_SQL))[1]
                notes = _copy_table(source, target, "DocObj", notes_sql, unreadable)
                copied = {}
                for table in SIDE_TABLES:
                    if table.lower() in schema:
                        name, sql = schema[table.lower()]
                        copied[table] = _copy_table(source, target, name, sql, unreadable)
                from_history = kept = 0
                if revisions.TEXT_TABLE in copied and revisions.REVISION_TABLE in copied:
                    revisions.prepare(target)
                    kept = copied[revisions.REVISION_TABLE] - _check_history(target)
                    from_history = _notes_from_history(target)
                target.execute("COMMIT")
        if notes == 0 and not from_history and unreadable[0]:
            raise StoreError(f"No note of {shown_path(path)} can be read.", "damaged")
        os.link(temporary, new_path)
    except FileExistsError:
        raise StoreError(f"{shown_path(new_path)} exists already.", "open") from None
    except sqlite3.Error as error:
        raise StoreError(f"The notes of {shown_path(path)} cannot be recovered: {error}.",
                         "damaged") from error
    except OSError as error:
        raise StoreError(f"{shown_path(new_path)} cannot be made: {error.strerror}.",
                         "open") from error
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)
    return SalvageReport(notes, from_history, copied.get("TessaryTrash", 0), kept, unreadable[0])
