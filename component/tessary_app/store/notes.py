# SPDX-License-Identifier: GPL-3.0-or-later
"""The notes database: the notes and their order.

The notes are the rows of the table DocObj (docID, docDisplayName,
docData), as the font tool and older readers know it.  Its columns are never
changed and nothing is added to it, neither a column nor a trigger.  What
Tessary needs besides lives in tables of its own, made only when first
needed, so that opening and reading a database never changes the file:

TessaryNoteOrder (docID PRIMARY KEY, position)
    the order of the list kept by earlier versions: read until the tree
    (see tree) takes it over.  Keyed by docID, whose values survive a
    VACUUM (the rowids of a table without an INTEGER PRIMARY KEY may not).
    Notes without a position follow, by docID.
TessaryNoteTree, TessaryTrashTree, TessaryNoteTimes
    the tree of notes and when each was made and changed: see tree, times.
TessaryTrash, TessaryTrashTree
    deleted notes, whole, until they are restored or purged: see trash.
TessaryConflict
    versions of a note kept side by side (see conflicts).
TessaryRevision, TessaryRevisionText
    the notes' earlier versions (see revisions), kept here before a delete,
    a rename or a save over another program's change, and when asked.

How a note is known, and found again after a VACUUM, is said in keys.

One connection per open database, in autocommit mode.  Every statement is
read to its end before a call returns, so no read transaction stays open
between two user actions, and every change is one short
BEGIN IMMEDIATE ... COMMIT.  The busy timeout is short: the caller retries
from its event loop instead of freezing the window.  The journal mode is
the user's and is never changed.
"""

import contextlib
import errno
import os
import sqlite3
import stat
import time

from . import conflicts, revisions, times, trash
from .conflicts import CONFLICT_TABLE, Conflict
from .errors import StoreError, database_error, said_by_sqlite, sqlite_code
from .keys import RowKeys
from .locks import LockProbe
from .rows import (NoteRow, as_text, body_of_row, file_uri, has_table, shown_path, text_of_blob,
                   token_of, token_of_text)
from .trash import TRASH_TABLE
from .tree import TREE_TABLE, NoteTree

# How long one statement waits for another program's lock.  The window
# stays responsive; the caller tries again later.
BUSY_TIMEOUT_SECONDS = 0.08
# A count runs beside the window (count_notes): it may wait for a writer.
COUNT_BUSY_TIMEOUT_SECONDS = 5

# At most this much of a note is kept for searching.
SEARCH_TEXT_LIMIT = 1_000_000

ORDER_TABLE = "TessaryNoteOrder"

NEW_DATABASE_SQL = (
    "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"
)
SIDE_TABLES_SQL = (
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN (?, ?, ?) COLLATE NOCASE"
)
# {select}: the row's number and quote(docID) (keys.RowKeys.select);
# {where}: the condition that names one note (keys.RowKeys.where).
LIST_SQL = "SELECT {select}, docDisplayName FROM DocObj ORDER BY docID, {order}"
LIST_ORDERED_SQL = (
    "SELECT {select}, docDisplayName FROM DocObj"
    f" LEFT JOIN {ORDER_TABLE} AS o ON o.docID = DocObj.docID"
    " ORDER BY o.position IS NULL, o.position, DocObj.docID, {order}"
)
# Fails as opening should where the file holds no notes database.
PROBE_SQL = "SELECT 1 FROM DocObj LIMIT 1"
PRIMARY_KEY_SQL = "SELECT name, type FROM pragma_table_info('DocObj') WHERE pk > 0"
BODY_SQL = "SELECT typeof(docData), docData, docDisplayName FROM DocObj WHERE {where}"
TITLE_SQL = "SELECT docDisplayName FROM DocObj WHERE {where}"
COUNT_SQL = "SELECT count(*) FROM DocObj"
# A blob is read whole: only the whole can say whether it is text (see
# text_of_blob; one with a NUL byte never is).
SEARCHED_BODY_SQL = (
    "CASE typeof(docData) WHEN 'text' THEN substr(docData, 1, ?) ELSE docData END"
)
SEARCHED_KINDS_SQL = (
    "(typeof(docData) = 'text' OR typeof(docData) = 'blob' AND instr(docData, x'00') = 0)"
)
SEARCH_CHUNK_SQL = (
    f"SELECT rowid, typeof(docData), {SEARCHED_BODY_SQL} FROM DocObj"
    f" WHERE rowid > ? AND {SEARCHED_KINDS_SQL} ORDER BY rowid LIMIT ?"
)
# Without rowids: by quote(docID), which names one note where it is unique.
SEARCH_CHUNK_BY_DOC_KEY_SQL = (
    f"SELECT CAST(quote(docID) AS BLOB) AS doc_key, typeof(docData), {SEARCHED_BODY_SQL}"
    " FROM DocObj"
    f" WHERE doc_key > ? AND {SEARCHED_KINDS_SQL} ORDER BY doc_key LIMIT ?"
)
HIGHEST_NUMERIC_ID_SQL = (
    "SELECT CAST(max(docID) AS INTEGER) FROM {table} WHERE typeof(docID) IN ('integer', 'real')"
)
ID_TAKEN_SQL = "SELECT 1 FROM DocObj WHERE docID = ? LIMIT 1"
INSERT_NOTE_SQL = "INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (?, ?, ?)"
COPY_NOTE_SQL = (
    "INSERT INTO DocObj (docID, docDisplayName, docData) SELECT ?, ?, docData FROM DocObj"
    " WHERE {where}"
)
UPDATE_BODY_SQL = "UPDATE DocObj SET docData = ? WHERE {where}"
# The second note takes the first one's body, as stored.  ({where} twice:
# the first note's, then the second's.)
COPY_BODY_SQL = ("UPDATE DocObj SET docData = (SELECT docData FROM DocObj WHERE {where})"
                 " WHERE {where}")
# A body put back as it was read, storage class included (text that is not
# valid UTF-8 stays as its bytes); the note named by keys.named_where.
PUT_BACK_BODY_SQL = f"UPDATE DocObj SET docData = {revisions.STORED_VALUE_SQL} WHERE {{where}}"
RENAME_SQL = "UPDATE DocObj SET docDisplayName = ? WHERE {where}"
# Whether the note holds the value just written, compared in the database
# (byte for byte, whatever the column's collation), which a body of
# megabytes never leaves.
WRITTEN_SQL = (
    "SELECT typeof(docData) = ? AND CAST(docData AS BLOB) = CAST(? AS BLOB) FROM DocObj"
    " WHERE {where}"
)
APPEND_POSITION_SQL = (
    f"INSERT OR REPLACE INTO {ORDER_TABLE} (docID, position)"
    f" SELECT docID, (SELECT coalesce(max(position), -1) + 1 FROM {ORDER_TABLE})"
    " FROM DocObj WHERE {where} AND docID IS NOT NULL"
)

class SaveOutcome:
    """What a save did.  kind: "saved"; "conflict" (the note had been
    changed by another program: the user's text was saved in it and the
    other version kept as a new note, other_key / other_title); "recreated"
    (the note was gone: the text was saved as a new note, key); "changed"
    (the note had been changed, and the caller asked not to keep both:
    nothing was written, current is the body as it is now).  key is the
    note's key as it is now, text the body written."""

    def __init__(self, kind, key, token, other_key=None, other_title="", text=None,
                 current=None):
        self.kind = kind
        self.key = key
        self.token = token
        self.other_key = other_key
        self.other_title = other_title
        self.text = text
        self.current = current


def _open_error(path, error):
    """Why a database could not be opened, in the user's terms."""
    name = shown_path(path)
    # A name that is no file is never created: opening it fails.
    if not os.path.exists(path):
        return f"{name} does not exist."
    if os.path.isdir(path):
        return f"{name} is a folder, not a notes database."
    code = sqlite_code(error)
    if code == sqlite3.SQLITE_NOTADB:
        return f"{name} is not an SQLite database."
    if code in (sqlite3.SQLITE_BUSY, sqlite3.SQLITE_LOCKED):
        return f"{name} is busy: another program is writing to it."
    if code == sqlite3.SQLITE_CORRUPT:
        return f"{name} is damaged: SQLite cannot read all of it ({error})."
    if str(error).startswith("no such table"):
        return f"{name} holds no notes (it has no DocObj table)."
    return f"{name} cannot be read: {said_by_sqlite(error)}."


def _opening_error(path, error):
    code = sqlite_code(error)
    kind = "busy" if code in (sqlite3.SQLITE_BUSY, sqlite3.SQLITE_LOCKED) else (
        "damaged" if code == sqlite3.SQLITE_CORRUPT else "open")
    return StoreError(_open_error(path, error), kind)


def _read_only_reason(path):
    """Why `path` cannot be changed, or "" when it can.  SQLite writes its
    journal beside the database, so the folder must be writable too."""
    folder = os.path.dirname(os.path.abspath(path)) or "."
    if os.access(path, os.W_OK) and os.access(folder, os.W_OK | os.X_OK):
        return ""
    try:
        medium = os.statvfs(folder).f_flag & os.ST_RDONLY
    except OSError:
        medium = False
    if medium:
        return "it is on a read-only medium"
    if not os.access(path, os.W_OK):
        return "you have no permission to change the file"
    return "its folder cannot be written, and changes need a journal file there"


class NoteStore:
    """One open notes database."""

    def __init__(self, path, connection, read_only_reason):
        self.path = path
        self.connection = connection
        self.read_only_reason = read_only_reason
        self.keys = RowKeys(connection)
        # Why nothing may be written any more (a StoreError), or None.
        self.stopped = None
        self.probe = None
        self.identity = None
        self._tree = None
        self.restored = []  # the keys of the notes that the last restore brought back
        if not read_only_reason:
            try:
                self.probe = LockProbe(path)
                self.identity = self.probe.file_identity()
            except OSError:
                self.probe = None

    @property
    def read_only(self):
        return bool(self.read_only_reason)

    def _sql(self, statement, **names):
        """`statement` with this database's way of naming a note."""
        return statement.format(select=self.keys.select, where=self.keys.where,
                                order="DocObj.rowid" if self.keys.by_rowid else "1", **names)

    # ------------------------------------------------------------- opening

    @classmethod
    def open(cls, path, page=None):
        """(store, rows, after): the database at `path` and its notes.
        Without `page`: every note (NoteRow), depth first in list order.
        With `page`: the notes of the top level of the tree (tree.TreeRow),
        of which only the first `page` are read where that level can be read
        a page at a time (see list_page); `after` is where the rest starts,
        None when all were read.  Raises StoreError (kind "open", or "busy")
        with a full sentence."""
        try:
            mode = os.stat(path).st_mode
        except OSError:
            mode = None
        # Opening a FIFO waits for a writer that may never come, and the
        # window with it: SQLite gets regular files only (and folders and
        # missing names, whose opening fails at once).
        if mode is not None and not (stat.S_ISREG(mode) or stat.S_ISDIR(mode)):
            raise StoreError(f"{shown_path(path)} is not a file that can hold notes.", "open")
        reason = _read_only_reason(path) if mode is not None and stat.S_ISREG(mode) else ""
        # A URI is the only way to ask SQLite never to create the file.
        uri = file_uri(path) + ("?mode=ro" if reason else "?mode=rw")
        connection = store = None
        try:
            connection = sqlite3.connect(
                uri, uri=True, timeout=BUSY_TIMEOUT_SECONDS, isolation_level=None
            )
            # Text is fetched as bytes and decoded here, so text that is not
            # valid UTF-8 cannot make a fetch fail.
            connection.text_factory = bytes
            store = cls(path, connection, reason)
            connection.execute(PROBE_SQL).fetchall()
            if page:
                rows, after = store.tree.top_page(None, page)
            else:
                rows, after = store._list_notes(), None
        except (sqlite3.Error, StoreError) as error:
            if store is not None:
                store.close()
            elif connection is not None:
                connection.close()
            if isinstance(error, StoreError):
                raise StoreError(f"{shown_path(path)} cannot be read: {error}.",
                                 error.kind) from error
            raise _opening_error(path, error) from error
        return store, rows, after

    def close(self):
        # The lock probe's descriptor goes last: closing it drops every
        # lock this process holds on the file.
        self.connection.close()
        if self.probe:
            self.probe.close()

    # ------------------------------------------------------------- reading

    def _all(self, sql, params=()):
        try:
            return self.connection.execute(sql, params).fetchall()
        except sqlite3.Error as error:
            raise database_error(error) from error

    def _side_tables(self):
        rows = self.connection.execute(
            SIDE_TABLES_SQL, (ORDER_TABLE, TRASH_TABLE, CONFLICT_TABLE)).fetchall()
        return {as_text(name).lower() for (name,) in rows}

    def _rows(self, rows):
        return [NoteRow(self.keys.key(number, doc_key), as_text(name, "(untitled)"))
                for number, doc_key, name in rows]

    def _list_notes(self):
        if self.has_tree():
            return [row for row, _depth in self.tree.flat()]
        ordered = ORDER_TABLE.lower() in self._side_tables()
        sql = self._sql(LIST_ORDERED_SQL if ordered else LIST_SQL)
        return self._rows(self.connection.execute(sql).fetchall())

    def list_notes(self):
        """Every note, in list order."""
        try:
            return self._list_notes()
        except sqlite3.Error as error:
            raise database_error(error) from error

    def list_notes_in_tree(self):
        """Every note, depth first in the tree's order: [(NoteRow, depth)]."""
        try:
            if self.has_tree():
                return self.tree.flat()
            return [(row, 0) for row in self._list_notes()]
        except sqlite3.Error as error:
            raise database_error(error) from error

    def doc_id_is_rowid(self):
        """True when docID is DocObj's INTEGER PRIMARY KEY."""
        keys = self.connection.execute(PRIMARY_KEY_SQL).fetchall()
        return len(keys) == 1 and as_text(keys[0][0]).lower() == "docid" \
            and as_text(keys[0][1]).upper() == "INTEGER"

    def list_page(self, after, limit):
        """The next `limit` notes of the top level, read a page at a time
        (see open), and where the rest starts (None: these were the last)."""
        try:
            return self.tree.top_page(after, limit)
        except StoreError as error:
            raise StoreError(f"{shown_path(self.path)} cannot be read: {error}.",
                             error.kind) from error

    def data_version(self):
        """A number that changes when another connection commits a change."""
        return self._all("PRAGMA data_version")[0][0]

    def file_replaced(self):
        """True when the name now leads to another file than the one open
        (a sync tool that replaces the file, a restore from a backup), or
        to none."""
        if self.identity is None:
            return False
        try:
            info = os.stat(self.path)
        except OSError:
            return True
        return (info.st_dev, info.st_ino) != self.identity

    def _read_body(self, key):
        found = self.keys.locate(self.connection, key)
        if found is None:
            return None
        rows = self.connection.execute(self._sql(BODY_SQL), self.keys.params(found)).fetchall()
        return body_of_row(found, *rows[0]) if rows else None

    def find(self, key):
        """The note's key as it is now (see keys), or None when it is gone."""
        try:
            return self.keys.locate(self.connection, key)
        except sqlite3.Error as error:
            raise database_error(error) from error

    def read_body(self, key):
        """The body of one note (a NoteBody), or None when it is gone.  A
        note that another program renumbered is found by its docID, and the
        body says under which key."""
        try:
            return self._read_body(key)
        except sqlite3.Error as error:
            raise database_error(error) from error

    def search_texts(self, after_rowid, limit):
        """(rowid, body) of up to `limit` text bodies past `after_rowid`, in a
        fixed order, each cut to its first SEARCH_TEXT_LIMIT characters
        (blobs that hold text included)."""
        if self.keys.by_rowid:
            rows = self._all(SEARCH_CHUNK_SQL, (SEARCH_TEXT_LIMIT, after_rowid, limit))
        else:
            after = self.keys.doc_key_of(after_rowid) or b""
            rows = [(self.keys.key(None, doc_key).rowid, kind, body) for doc_key, kind, body
                    in self._all(SEARCH_CHUNK_BY_DOC_KEY_SQL, (SEARCH_TEXT_LIMIT, after, limit))]
        texts = []
        for rowid, kind, body in rows:
            if kind == b"blob":
                text = text_of_blob(body)
                text = "" if text is None else text[:SEARCH_TEXT_LIMIT]
            else:
                text = body.decode("utf-8", "replace")
            texts.append((rowid, text))
        return texts

    def trash(self):
        """The deleted notes, newest first (store.trash.TrashEntry)."""
        return trash.entries(self)

    def trashed_body(self, trash_id):
        """The body of a note in the trash (a NoteBody without a key), or
        None when it is no longer there."""
        return trash.trashed_body(self, trash_id)

    def conflicts_of(self, key):
        """The versions kept beside the note `key` (store.Conflict), until
        one of them is kept."""
        try:
            if CONFLICT_TABLE.lower() not in self._side_tables():
                return []
            rows = conflicts.others_of(self.connection, self.keys, key)
        except sqlite3.Error as error:
            raise database_error(error) from error
        found = []
        for number, doc_key, name, kind, value in rows:
            other = self.keys.key(number, doc_key)
            body = body_of_row(other, kind, value, name)
            found.append(Conflict(other, body.title, body))
        return found

    # ------------------------------------------------------------- writing

    def stop_writing(self, error):
        """Nothing is written from now on: the file was found damaged
        (`error`), and a write could spread the damage."""
        self.stopped = error

    def _check_writable(self):
        if self.stopped is not None:
            raise StoreError("the database file is damaged, so Tessary no longer writes to it",
                             "damaged")
        if self.read_only:
            raise StoreError(f"the database is read-only: {self.read_only_reason}", "readonly")
        if self.file_replaced():
            raise StoreError("the database file was deleted, moved or replaced", "gone")
        # Made read-only while open: what the file's modes say now counts,
        # though SQLite could still write through its open descriptor.
        reason = _read_only_reason(self.path)
        if reason:
            raise StoreError(f"the database cannot be written now: {reason}", "readonly")
        if self.in_use_by_others():
            raise StoreError("waiting for another program to finish with the database", "others")

    def in_use_by_others(self):
        """True while another process reads or writes the database, in
        rollback-journal mode (see store.locks for why a write waits then).
        Asks the system's lock table only, so it costs no database work."""
        return bool(self.probe) and not self._write_ahead_log() and self.probe.others_hold_a_lock()

    def _write_ahead_log(self):
        """True for a database in WAL mode (file format bytes 18 and 19 are
        2), where readers and writers do not block each other."""
        try:
            return os.pread(self.probe.fd, 2, 18) == b"\x02\x02"
        except OSError:
            return False

    @contextlib.contextmanager
    def _write(self):
        """One write transaction; any failure rolls it back whole."""
        self._check_writable()
        try:
            self.connection.execute("BEGIN IMMEDIATE")
        except sqlite3.Error as error:
            raise database_error(error) from error
        try:
            yield self.connection
            self.connection.execute("COMMIT")
        except BaseException as failure:
            if self.connection.in_transaction:
                with contextlib.suppress(sqlite3.Error):
                    self.connection.execute("ROLLBACK")
            if isinstance(failure, sqlite3.Error):
                raise database_error(failure) from failure
            raise

    def locate_or_fail(self, key):
        """The note's key as it is now; StoreError "missing" when it is gone."""
        found = self.keys.locate(self.connection, key)
        if found is None:
            raise StoreError("the note no longer exists", "missing")
        return found

    def next_doc_id(self):
        """A docID that no note (nor a note in the trash) has: one more than
        the highest number in use, so that older readers that order or key
        by docID see the new note last and on its own."""
        tables = ["DocObj"]
        if TRASH_TABLE.lower() in self._side_tables():
            tables.append(TRASH_TABLE)
        # Nor a note that another program deleted, whose history is kept.
        if revisions.has_tables(self.connection):
            tables.append(revisions.REVISION_TABLE)
        highest = 0
        for table in tables:
            (value,), = self.connection.execute(
                HIGHEST_NUMERIC_ID_SQL.format(table=table)).fetchall()
            highest = max(highest, value or 0)
        candidate = highest + 1
        # Text keys that look like numbers compare equal to them.
        while self.connection.execute(ID_TAKEN_SQL, (candidate,)).fetchall():
            candidate += 1
        return candidate

    def _insert_note(self, title, body):
        doc_id = self.next_doc_id()
        cursor = self.connection.execute(INSERT_NOTE_SQL, (doc_id, title, body))
        key = self.keys.of_new_row(self.connection, cursor.lastrowid, doc_id)
        self._append_position(key)
        self.tree.keep_new_note_last(key, doc_id)
        times.stamp_created(self.connection, key.doc_key)
        return key

    def _append_position(self, key):
        if ORDER_TABLE.lower() in self._side_tables():
            self.connection.execute(self._sql(APPEND_POSITION_SQL), self.keys.params(key))

    def create_note(self, title, body=""):
        """A new note at the end of the list; its key."""
        with self._write():
            return self._insert_note(title, body)

    def create_notes(self, notes):
        """New notes in one transaction, so that an import lands whole or
        not at all (an import stopped halfway and started again makes
        nothing twice).  `notes` are (title, body_for, parent): body_for
        takes the keys of all the new notes and gives this note's body (its
        links to the others can then name them); parent is the index of an
        earlier entry, or None for the end of the top level.  The keys, in
        order."""
        with self._write() as db:
            keys = []
            for title, _body_for, parent in notes:
                key = self._insert_note(title, "")
                if parent is not None:
                    self.tree._move(key, keys[parent].doc_key, None)
                keys.append(key)
            for key, (_title, body_for, _parent) in zip(keys, notes):
                db.execute(self._sql(UPDATE_BODY_SQL), (body_for(keys), *self.keys.params(key)))
        return keys

    def save_body(self, key, base_token, body, title, keep_both=True,
                  copy_suffix=" (other version)", keep=None, merging=None, merge=None):
        """Saves `body` as the text of the note `title` (a SaveOutcome).
        `base_token` is the token of the body the text was made from: when
        the note holds something else now, another program changed it.
        Then, with `keep_both`, neither side is thrown away: the text is
        saved and the other version kept as a new note (the pair is written
        down, see conflicts), and both are kept in the note's history;
        without, nothing is written and the caller learns what the note
        holds now.  A note that is gone is made again, and keeps its history.

        `keep` (a code of revisions.REASONS) keeps the stored body as a
        revision first.  `merging` is the token of the version the caller's
        text was made from, when `body` merges another program's change
        (the stored body, `base_token`) into it: both versions are kept in
        the history first, as for a conflict.

        `merge`, when the note holds something else now, is given that
        body (a NoteBody) inside the same transaction, so no other program
        can write between the merge and its save; the text it returns is
        saved ("merged"), and where it returns None the note is treated as
        above.  A note that already has another version kept beside it gets
        no second copy: that copy takes the newest other version, its older
        text kept in its history."""
        try:
            body.encode("utf-8")
        except UnicodeEncodeError:
            raise StoreError("the text holds characters that cannot be stored") from None
        with self._write() as db:
            found = self.keys.locate(db, key)
            rows = db.execute(self._sql(BODY_SQL), self.keys.params(found)).fetchall() \
                if found is not None else []
            if not rows:
                old_key, key = key, self._insert_note(title, body)
                self._check_written(key, token_of_text(body))
                revisions.follow(db, self.keys, old_key, key)
                return SaveOutcome("recreated", key, token_of_text(body), text=body)
            key = found
            kind, value, name = rows[0]
            # Text that another program stored as a blob stays a blob, which
            # is what that program reads.
            stored, token = self._as_stored(kind, value, body)
            if token_of(kind.decode("ascii"), value) == base_token:
                if merging is not None:
                    self._keep_both_sides(key, merging, title)
                elif keep:
                    revisions.keep_current(db, self.keys, key, keep)
                db.execute(self._sql(UPDATE_BODY_SQL), (stored, *self.keys.params(key)))
                self._check_written(key, token)
                times.stamp_modified(db, key.doc_key)
                return SaveOutcome("saved", key, token, text=body)
            current = body_of_row(key, kind, value, name)
            merged = merge(current) if merge is not None else None
            if merged is not None:
                self._keep_both_sides(key, base_token, title)
                stored, token = self._as_stored(kind, value, merged)
                db.execute(self._sql(UPDATE_BODY_SQL), (stored, *self.keys.params(key)))
                self._check_written(key, token)
                times.stamp_modified(db, key.doc_key)
                return SaveOutcome("merged", key, token, text=merged)
            if not keep_both:
                return SaveOutcome("changed", key, token_of(kind.decode("ascii"), value),
                                   current=current)
            self._keep_both_sides(key, base_token, title)
            kept = self._kept_beside(key)
            if kept is not None:
                # One copy until the user settles it: the copy takes the newest
                # other version; what it held goes into its history.
                revisions.keep_current(db, self.keys, kept, "changed-by-other")
                db.execute(self._sql(COPY_BODY_SQL), (*self.keys.params(key), *self.keys.params(kept)))
                times.stamp_modified(db, kept.doc_key)
                db.execute(self._sql(UPDATE_BODY_SQL), (stored, *self.keys.params(key)))
                self._check_written(key, token)
                times.stamp_modified(db, key.doc_key)
                return SaveOutcome("conflict", key, token, kept,
                                   as_text(name, "(untitled)") + copy_suffix, text=body)
            other_title = as_text(name, "(untitled)") + copy_suffix
            other_id = self.next_doc_id()
            cursor = db.execute(self._sql(COPY_NOTE_SQL),
                                (other_id, other_title, *self.keys.params(key)))
            other = self.keys.of_new_row(db, cursor.lastrowid, other_id)
            self._append_position(other)
            times.stamp_created(db, other.doc_key)
            db.execute(self._sql(UPDATE_BODY_SQL), (stored, *self.keys.params(key)))
            self._check_written(key, token)
            times.stamp_modified(db, key.doc_key)
            conflicts.record(db, self.keys, key, other, time.strftime("%Y-%m-%d %H:%M:%S"))
            return SaveOutcome("conflict", key, token, other, other_title, text=body)

    def _check_written(self, key, token):
        """Raises StoreError when the note `key` does not hold the body of
        `token` just written: a trigger of the database (or a rule of
        another program's) removed the row or changed what it holds.  The
        caller's transaction is then rolled back, the note is as it was,
        and the text waits to be saved (in the recovery file) instead of
        being reported saved."""
        kind, value = token
        rows = self.connection.execute(self._sql(WRITTEN_SQL),
                                       (kind, value, *self.keys.params(key))).fetchall()
        if not rows or not rows[0][0]:
            what = "removed the note" if not rows else "changed what it holds"
            raise StoreError(f"the database did not keep the text: something in it (a trigger)"
                             f" {what} as it was saved, so nothing was changed and the text"
                             " is kept in the recovery file", "other")

    @staticmethod
    def _as_stored(kind, value, body):
        """(parameter, token) that store `body` over the stored value of
        `kind`: as a blob over a blob that holds text, else as text."""
        if kind == b"blob" and text_of_blob(value) is not None:
            encoded = body.encode("utf-8")
            return encoded, token_of("blob", encoded)
        return body, token_of_text(body)

    def replace_bodies(self, changes, reason="before-replace"):
        """Gives many notes new bodies in one transaction, each only where
        it still holds the body the change was made from, its old body kept
        as a revision (`reason`, a code of revisions.REASONS).  `changes`
        are (key, token of the body it was made from, new body); returns
        (the changes made, as (key, token of the new body, token before)),
        the keys of notes left alone because they changed meanwhile)."""
        made, left = [], []
        with self._write() as db:
            for key, base_token, body in changes:
                found = self.keys.locate(db, key)
                rows = db.execute(self._sql(BODY_SQL), self.keys.params(found)).fetchall() \
                    if found is not None else []
                if not rows or token_of(rows[0][0].decode("ascii"), rows[0][1]) != base_token:
                    left.append(key)
                    continue
                revisions.keep_current(db, self.keys, found, reason)
                stored, token = self._as_stored(rows[0][0], rows[0][1], body)
                db.execute(self._sql(UPDATE_BODY_SQL), (stored, *self.keys.params(found)))
                self._check_written(found, token)
                times.stamp_modified(db, found.doc_key)
                made.append((found, token, base_token))
        return made, left

    def _kept_beside(self, key):
        """The other version already kept beside `key`, if any."""
        if CONFLICT_TABLE.lower() not in self._side_tables():
            return None
        for number, doc_key, *_ in conflicts.others_of(self.connection, self.keys, key):
            return self.keys.key(number, doc_key)
        return None

    def _keep_both_sides(self, key, base_token, title):
        """Before a save over another program's change: the version the
        text was made from, and the other program's version."""
        base_kind, base_value = base_token
        if isinstance(base_value, bytes):
            revisions.keep_value(self.connection, self.keys, key, base_kind, base_value, title,
                                 "replaced-by-other")
        revisions.keep_current(self.connection, self.keys, key, "changed-by-other")

    def swap_bodies(self, key, other_key):
        """Each of the two notes takes the other's text."""
        with self._write() as db:
            key, other_key = self.locate_or_fail(key), self.locate_or_fail(other_key)
            bodies = []
            for one in (key, other_key):
                (kind, value, _), = db.execute(self._sql(BODY_SQL), self.keys.params(one))
                bodies.append((as_text(kind), value))
            for one, (kind, value) in ((key, bodies[1]), (other_key, bodies[0])):
                db.execute(PUT_BACK_BODY_SQL.format(where=self.keys.named_where), {
                    "kind": kind, "value": revisions.stored_value(kind, value),
                    **self.keys.named(one)})

    def rename_note(self, key, title):
        with self._write() as db:
            key = self.locate_or_fail(key)
            revisions.keep_current(db, self.keys, key, "before-rename")
            db.execute(self._sql(RENAME_SQL), (title, *self.keys.params(key)))
            times.stamp_modified(db, key.doc_key)

    def save_order(self, keys):
        """Keeps the list in the order of `keys` across runs (see
        tree.NoteTree.save_order)."""
        self.tree.save_order(keys)

    # --------------------------------------------------------------- trash

    def delete_note(self, key):
        """Moves the note to the trash, whole, together with the notes it
        holds (see tree); the trash entry's id."""
        return trash.delete(self, key)

    def restore_note(self, trash_id):
        """Puts a deleted note back into the list, with the notes deleted
        together with it (see trash); the key of the note asked for (the keys
        of them all are in `restored` afterwards)."""
        restored = trash.restore(self, trash_id)
        self.restored = list(restored.values())
        return restored[trash_id]

    def purge(self, trash_id=None):
        """Deletes one entry of the trash for good (with the notes deleted
        together with it), or all of them, with their history."""
        trash.purge(self, trash_id)

    # ------------------------------------------------ the tree and the times

    @property
    def tree(self):
        """The tree of these notes (a store.tree.NoteTree)."""
        if self._tree is None:
            self._tree = NoteTree(self)
        return self._tree

    def has_tree(self):
        return has_table(self.connection, TREE_TABLE)

    def note_times(self, key):
        """(created, modified) of note `key`, in seconds since the epoch;
        None for what is not known (see store.times)."""
        try:
            return times.times_of(self.connection, key.doc_key)
        except sqlite3.Error as error:
            raise database_error(error) from error

    def title_of(self, key):
        """The title of note `key` (found again where it was renumbered), or
        None when it is gone."""
        found = self.find(key)
        if found is None:
            return None
        rows = self._all(self._sql(TITLE_SQL), self.keys.params(found))
        return as_text(rows[0][0], "(untitled)") if rows else None

    def count(self):
        """How many notes there are."""
        return self._all(COUNT_SQL)[0][0]

    def write_transaction(self):
        """One write transaction, for the other modules of the store."""
        return self._write()

    error_of = staticmethod(database_error)


def count_notes(path):
    """How many notes the database at `path` holds, counted on a connection
    of its own (read-only), so that the count can run beside the window's:
    at 100,000 notes it reads every page of DocObj.  Raises StoreError."""
    try:
        connection = sqlite3.connect(file_uri(path) + "?mode=ro", uri=True,
                                     timeout=COUNT_BUSY_TIMEOUT_SECONDS, isolation_level=None)
    except sqlite3.Error as error:
        raise database_error(error) from error
    try:
        return connection.execute(COUNT_SQL).fetchall()[0][0]
    except sqlite3.Error as error:
        raise database_error(error) from error
    finally:
        connection.close()


def create_database(path):
    """A new, empty notes database at `path`, which must not exist yet.

    Made under a temporary name in the same folder and linked into place,
    so that an existing file is never overwritten, not even by a race, and
    a failure leaves no half-made database behind."""
    folder = os.path.dirname(os.path.abspath(path))
    temporary = os.path.join(folder, f".tessary-new-{os.getpid()}-{os.urandom(6).hex()}.db")
    try:
        # Made by the name's owner with the usual permissions (umask).
        os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
        connection = sqlite3.connect(temporary, isolation_level=None)
        try:
            connection.execute(NEW_DATABASE_SQL)
        finally:
            connection.close()
        try:
            os.link(temporary, path)
        except FileExistsError:
            raise StoreError(f"{shown_path(path)} exists already.", "open") from None
        except OSError as error:
            if error.errno not in (errno.EPERM, errno.ENOTSUP, errno.EOPNOTSUPP):
                raise
            # Some file systems have no hard links: claim the name first.
            descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            os.close(descriptor)
            os.replace(temporary, path)
    except sqlite3.Error as error:
        raise StoreError(f"{shown_path(path)} cannot be created: {error}.", "open") from error
    except OSError as error:
        raise StoreError(f"{shown_path(path)} cannot be created: {error.strerror}.",
                         "open") from error
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)
