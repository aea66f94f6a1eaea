# SPDX-License-Identifier: GPL-3.0-or-later
"""Conflicts: two versions of a note kept side by side.

When Tessary saves a note that another program changed meanwhile, and the
two changes cannot be merged, the user's text goes into the note and the
other version is kept as a note of its own.  The pair is written down, so
that every Tessary showing either side can say so until the user keeps
one of them:

TessaryConflict (docID, otherDocID, madeAt)
    the note docID, whose other version is the note otherDocID.  Keyed by
    docID, whose values survive a VACUUM.  Made when first needed; a pair
    is forgotten when one of its notes goes to the trash.

These functions run inside the caller's transaction (NoteStore._write)
or read; keys is the store's RowKeys.
"""

import collections

from .rows import taken_by

CONFLICT_TABLE = "TessaryConflict"

# A version kept beside a note: its key, title and body (store.NoteBody).
Conflict = collections.namedtuple("Conflict", "key title body")

CREATE_SQL = (
    f"CREATE TABLE IF NOT EXISTS {CONFLICT_TABLE} (docID, otherDocID, madeAt TEXT NOT NULL)"
)


def _doc_id_of(keys):
    return f"(SELECT docID FROM DocObj WHERE {keys.where})"


def record(connection, keys, key, other_key, when):
    """Writes down that `other_key` is the other version of `key` (unless
    another program's view has the table's name: both versions are kept
    as notes all the same)."""
    if taken_by(connection, CONFLICT_TABLE):
        return
    connection.execute(CREATE_SQL)
    connection.execute(
        f"INSERT INTO {CONFLICT_TABLE} (docID, otherDocID, madeAt)"
        f" SELECT note, other, ? FROM (SELECT {_doc_id_of(keys)} AS note,"
        f" {_doc_id_of(keys)} AS other) WHERE note IS NOT NULL AND other IS NOT NULL",
        (when, *keys.params(key), *keys.params(other_key)))


def others_of(connection, keys, key):
    """The rows of the notes kept as other versions of `key`:
    (row number, quote(docID), title, storage class, body)."""
    return connection.execute(
        f"SELECT {keys.select}, docDisplayName, typeof(docData), docData FROM DocObj"
        f" WHERE docID IN (SELECT otherDocID FROM {CONFLICT_TABLE}"
        f" WHERE docID = {_doc_id_of(keys)})", keys.params(key)).fetchall()


def forget(connection, keys, key):
    """Forgets every pair that the note `key` is part of (it goes to the trash)."""
    connection.execute(
        f"DELETE FROM {CONFLICT_TABLE} WHERE docID = {_doc_id_of(keys)}"
        f" OR otherDocID = {_doc_id_of(keys)}", (*keys.params(key), *keys.params(key)))
