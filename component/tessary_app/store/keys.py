# SPDX-License-Identifier: GPL-3.0-or-later
"""How a note is found in DocObj: the SQL that names one row, and finding
a note again after another program renumbered the rows.

A note is known by a NoteKey: its rowid together with its docID (as SQL's
quote() of it, compared as bytes so that any value, even text that is not
valid UTF-8, is matched exactly).  docID alone may be NULL or shared by
several rows in odd databases; the rowid alone may change: a VACUUM may
renumber the rows of a table without an INTEGER PRIMARY KEY.  So a key
whose rowid no longer holds its docID is looked for by its docID, and
taken where exactly one row has it.

A table WITHOUT ROWID has no rowids at all: its notes are known by their
docID alone, and a note whose docID another row shares cannot be changed
(no statement could tell the two apart).  The rowid of their keys is a
number this store gives each docID, for the caller's bookkeeping.

Notes are named across sessions (the tree, the times, links between
notes) by quote(docID) as bytes, the doc_key: unlike a rowid it survives a
VACUUM, and unlike the docID itself it tells 7, 7.0 and '7' apart.
"""

import collections
import sqlite3

from .errors import StoreError

# A note: its rowid and quote(docID), as bytes.
NoteKey = collections.namedtuple("NoteKey", "rowid doc_key")

DOC_KEY = "CAST(quote(docID) AS BLOB)"
TABLE_LIST_SQL = (
    "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = 'DocObj'"
)
HAS_ROWID_SQL = "SELECT rowid FROM DocObj LIMIT 0"
EXACT_SQL = f"SELECT 1 FROM DocObj WHERE rowid = ? AND {DOC_KEY} = ?"
BY_DOC_KEY_SQL = f"SELECT rowid FROM DocObj WHERE {DOC_KEY} = ? LIMIT 2"
COUNT_DOC_KEY_SQL = f"SELECT count(*) FROM (SELECT 1 FROM DocObj WHERE {DOC_KEY} = ? LIMIT 2)"
DOC_KEY_OF_ROWID_SQL = f"SELECT {DOC_KEY} FROM DocObj WHERE rowid = ?"
DOC_KEY_OF_DOC_ID_SQL = f"SELECT {DOC_KEY} FROM DocObj WHERE docID IS ? LIMIT 1"

# The identity of the DocObj row `d`, in SQL.
KEY_SQL = "CAST(quote(d.docID) AS BLOB)"
# quote(NULL): a note whose docID is NULL has no lasting identity.
NO_IDENTITY = b"NULL"


def decode_doc_key(doc_key):
    """The docID value that `doc_key` is the quote() of, or None when it
    names no value that can be looked up directly (NULL, text that is not
    UTF-8, or no quote() form at all)."""
    if not doc_key or doc_key == NO_IDENTITY:
        return None
    if doc_key[:1] == b"'" and doc_key[-1:] == b"'" and len(doc_key) >= 2:
        try:
            return doc_key[1:-1].replace(b"''", b"'").decode("utf-8")
        except UnicodeDecodeError:
            return None
    if doc_key[:2] == b"X'" and doc_key[-1:] == b"'":
        try:
            return bytes.fromhex(doc_key[2:-1].decode("ascii"))
        except ValueError:
            return None
    for kind in (int, float):
        try:
            value = kind(doc_key.decode("ascii"))
        except (UnicodeDecodeError, ValueError):
            continue
        # SQLite's integers have 64 bits: a number past them is no
        # integer's quote() (SQLite would have stored it as a real).
        if kind is int and not -2 ** 63 <= value < 2 ** 63:
            return None
        return value
    return None


def key_column(is_view, without_rowid):
    """Which value names a note's row ("rowid" or "docID"), for DocObj as
    pragma_table_list reports it (type "view", wr).  Refont states the same
    rule (fonttool/row_key_rule.h); both are checked against one table of
    cases (tests/shared/row_keys.tsv).

    1. A table with rowids (a virtual table too): the rowid (with the docID,
       see above), which names one row even where docIDs are NULL or shared.
    2. A WITHOUT ROWID table has no rowid: the docID (its primary key).
    3. A view reads rowid as NULL, which names nothing: the docID."""
    return "docID" if is_view or without_rowid else "rowid"


def has_rowids(connection):
    """True where a note's row is named by its rowid (key_column)."""
    try:
        rows = connection.execute(TABLE_LIST_SQL).fetchall()
        if rows:
            kind, without_rowid = rows[0]
            return key_column(kind in (b"view", "view"), bool(without_rowid)) == "rowid"
    except sqlite3.Error:  # an SQLite without pragma_table_list: ask the table itself
        pass
    try:
        connection.execute(HAS_ROWID_SQL).fetchall()
    except sqlite3.Error:
        return False
    return True


class RowKeys:
    """The keys of one database's notes."""

    def __init__(self, connection):
        self.by_rowid = has_rowids(connection)
        self._numbers = {}  # quote(docID) -> number, without rowids
        # The first columns of a listing: the row's number and quote(docID)
        # (named by the table, so that a join may use them).
        self.select = ("DocObj.rowid, CAST(quote(DocObj.docID) AS BLOB)" if self.by_rowid
                       else "NULL, CAST(quote(DocObj.docID) AS BLOB)")
        # The condition that names one note, and its parameters (params()).
        self.where = f"rowid = ? AND {DOC_KEY} = ?" if self.by_rowid else f"{DOC_KEY} = ?"
        # The same with named parameters (named()), for statements that
        # name their other parameters too.
        self.named_where = (f"rowid = :row AND {DOC_KEY} = :key" if self.by_rowid
                            else f"{DOC_KEY} = :key")

    def params(self, key):
        return (key.rowid, key.doc_key) if self.by_rowid else (key.doc_key,)

    def named(self, key):
        return {"row": key.rowid, "key": key.doc_key}

    def key(self, rowid, doc_key):
        """The key of a row read with `select`."""
        if self.by_rowid:
            return NoteKey(rowid, doc_key)
        number = self._numbers.setdefault(doc_key, len(self._numbers) + 1)
        return NoteKey(number, doc_key)

    def doc_key_of(self, number):
        """quote(docID) of the note numbered `number` (without rowids)."""
        for doc_key, known in self._numbers.items():
            if known == number:
                return doc_key
        return None

    def of_new_row(self, connection, rowid, doc_id):
        """The key of a row just written (its rowid, the docID given): read
        back, since the column's affinity may have changed the value."""
        if self.by_rowid:
            (doc_key,), = connection.execute(DOC_KEY_OF_ROWID_SQL, (rowid,)).fetchall()
        else:
            (doc_key,), = connection.execute(DOC_KEY_OF_DOC_ID_SQL, (doc_id,)).fetchall()
        return self.key(rowid, doc_key)

    def locate(self, connection, key):
        """The key of the note `key` as it is now (the same, or found again
        by its docID), or None when no note is it.  Raises StoreError when
        the note cannot be told from another (WITHOUT ROWID, shared docID)."""
        if not self.by_rowid:
            (count,), = connection.execute(COUNT_DOC_KEY_SQL, (key.doc_key,)).fetchall()
            if count > 1:
                raise StoreError("another note has the same docID, so this one cannot be told"
                                 " apart from it", "other")
            # Under this store's number for it (a key kept from an earlier
            # run may have another).
            return self.key(None, key.doc_key) if count else None
        if connection.execute(EXACT_SQL, key).fetchall():
            return key
        rows = connection.execute(BY_DOC_KEY_SQL, (key.doc_key,)).fetchall()
        return NoteKey(rows[0][0], key.doc_key) if len(rows) == 1 else None
