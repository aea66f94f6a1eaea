# SPDX-License-Identifier: GPL-3.0-or-later
"""The trash: deleted notes, whole, with the shape of a deleted subtree and
the notes' times, until they are restored or purged.

TessaryTrash (trashID INTEGER PRIMARY KEY, trashedAt, <every DocObj column>)
    deleted notes, whole.  A DocObj column whose name is one of the trash's
    own (trashID, trashedAt) is kept as "DocObj.<name>", as is one whose
    name starts so.
TessaryTrashTree (trashID PRIMARY KEY, groupID, noteKey, parentKey,
                  position, pinned, created, modified)
    for each note in the trash: the group it was deleted with (groupID: the
    trashID of the group's top note), and its place (see tree) and times
    (see times) then.

Deleting a note takes the notes it holds, at any depth, to the trash with
it as one group; restoring any of them brings the whole group back in the
same shape, under its old holder when that is still a note (else at the
top level), with new docIDs where others took the old ones.

Every function is given the open store (a notes.NoteStore) and makes its
change in one write transaction of it.
"""

import collections
import sqlite3
import time

from . import conflicts, revisions
from .conflicts import CONFLICT_TABLE
from .errors import StoreError, database_error
from .rows import as_text, body_of_row, has_table, name_taken_error, quote_identifier, taken_by
from .times import CREATE_TIMES_SQL, TIMES_TABLE
from .tree import PLACE_SQL, ROW_SQL, TOP, TREE_TABLE, UNPLACE_SQL

TRASH_TABLE = "TessaryTrash"
TRASH_TREE_TABLE = "TessaryTrashTree"

# notes: how many notes went to the trash together with this one, itself
# included.
TrashEntry = collections.namedtuple("TrashEntry", "trash_id title trashed_at notes",
                                    defaults=(1,))

# The trash's own columns; a DocObj column of such a name is kept under
# another (trash_column).
TRASH_OWN_COLUMNS = ("trashid", "trashedat")
RENAMED_PREFIX = "DocObj."

TRASH_LIST_SQL = (
    f"SELECT trashID, docDisplayName, trashedAt FROM {TRASH_TABLE} ORDER BY trashID DESC"
)
TRASH_DOC_ID_SQL = "SELECT {column} FROM " + TRASH_TABLE + " WHERE trashID = ?"
TRASHED_BODY_SQL = (
    f"SELECT typeof(docData), docData, docDisplayName FROM {TRASH_TABLE} WHERE trashID = ?"
)
TRASH_EXISTS_SQL = f"SELECT 1 FROM {TRASH_TABLE} WHERE trashID = ?"
PURGE_SQL = f"DELETE FROM {TRASH_TABLE} WHERE trashID = ?"
EMPTY_TRASH_SQL = f"DELETE FROM {TRASH_TABLE}"
COLUMNS_SQL = "PRAGMA table_info({table})"
CREATE_TRASH_SQL = (
    f"CREATE TABLE {TRASH_TABLE} (trashID INTEGER PRIMARY KEY, trashedAt TEXT NOT NULL{{listed}})"
)
ADD_COLUMN_SQL = f"ALTER TABLE {TRASH_TABLE} ADD COLUMN {{column}}"
# {kept}: the trash's columns, {listed}: DocObj's, in the same order;
# {where}: the condition that names one note (keys.RowKeys.where).
TO_TRASH_SQL = (
    f"INSERT INTO {TRASH_TABLE} (trashedAt, {{kept}}) SELECT ?, {{listed}} FROM DocObj"
    " WHERE {where}"
)
FROM_TRASH_SQL = (
    f"INSERT INTO DocObj ({{columns}}) SELECT {{values}} FROM {TRASH_TABLE} WHERE trashID = ?"
)
DELETE_NOTE_SQL = "DELETE FROM DocObj WHERE {where}"
ID_TAKEN_SQL = "SELECT 1 FROM DocObj WHERE docID = ? LIMIT 1"

CREATE_TRASH_TREE_SQL = (
    f"CREATE TABLE IF NOT EXISTS {TRASH_TREE_TABLE} (trashID INTEGER PRIMARY KEY,"
    " groupID INTEGER NOT NULL, noteKey BLOB, parentKey BLOB, position REAL, pinned INTEGER,"
    " created REAL, modified REAL)"
)
TRASH_PLACE_SQL = (
    f"INSERT INTO {TRASH_TREE_TABLE} (trashID, groupID, noteKey, parentKey, position, pinned,"
    " created, modified) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
)
TRASH_GROUP_SQL = (
    f"SELECT trashID FROM {TRASH_TREE_TABLE} WHERE groupID = (SELECT groupID"
    f" FROM {TRASH_TREE_TABLE} WHERE trashID = ?) ORDER BY trashID"
)
TRASH_RECORD_SQL = (
    f"SELECT noteKey, parentKey, position, pinned, created, modified FROM {TRASH_TREE_TABLE}"
    " WHERE trashID = ?"
)
TRASH_FORGET_SQL = f"DELETE FROM {TRASH_TREE_TABLE} WHERE trashID = ?"
TRASH_FORGET_ALL_SQL = f"DELETE FROM {TRASH_TREE_TABLE}"
# Trash entries listed on their own: the top note of each group, and
# entries deleted before groups were kept.
TRASH_TOPS_SQL = (
    f"SELECT t.trashID, (SELECT count(*) FROM {TRASH_TREE_TABLE} AS g WHERE g.groupID = t.trashID)"
    f" FROM {TRASH_TABLE} AS t LEFT JOIN {TRASH_TREE_TABLE} AS r ON r.trashID = t.trashID"
    " WHERE r.trashID IS NULL OR r.groupID = t.trashID"
)
TIMES_ROW_SQL = f"SELECT created, modified FROM {TIMES_TABLE} WHERE noteKey = ?"
FORGET_TIMES_SQL = f"DELETE FROM {TIMES_TABLE} WHERE noteKey = ?"
PUT_TIMES_SQL = f"INSERT OR REPLACE INTO {TIMES_TABLE} (noteKey, created, modified) VALUES (?, ?, ?)"


def trash_column(name):
    """The trash's column for the DocObj column `name`."""
    lower = name.lower()
    if lower in TRASH_OWN_COLUMNS or lower.startswith(RENAMED_PREFIX.lower()):
        return RENAMED_PREFIX + name
    return name


def _columns(db, table):
    rows = db.execute(COLUMNS_SQL.format(table=quote_identifier(table))).fetchall()
    return [as_text(row[1]) for row in rows]


# ------------------------------------------------------------- reading

def entries(store):
    """The deleted notes, newest first: of the notes deleted together, the
    one the others were in (see TrashEntry.notes)."""
    db = store.connection
    try:
        if not has_table(db, TRASH_TABLE):
            return []
        rows = db.execute(TRASH_LIST_SQL).fetchall()
        groups = dict(db.execute(TRASH_TOPS_SQL).fetchall()) \
            if has_table(db, TRASH_TREE_TABLE) else None
    except sqlite3.Error as error:
        raise database_error(error) from error
    return [TrashEntry(trash_id, as_text(name, "(untitled)"), as_text(when),
                       (groups or {}).get(trash_id) or 1)
            for trash_id, name, when in rows if groups is None or trash_id in groups]


def trashed_body(store, trash_id):
    """The body of a note in the trash (a NoteBody without a key), or None
    when it is no longer there."""
    try:
        if not has_table(store.connection, TRASH_TABLE):
            return None
        rows = store.connection.execute(TRASHED_BODY_SQL, (trash_id,)).fetchall()
    except sqlite3.Error as error:
        raise database_error(error) from error
    return body_of_row(None, *rows[0]) if rows else None


# ------------------------------------------------------------- deleting

def _prepare(db, columns):
    """The trash table, with a column for each column of DocObj."""
    other = taken_by(db, TRASH_TABLE)
    if other:
        raise name_taken_error(TRASH_TABLE, other, "deleted notes until they are restored")
    have = _columns(db, TRASH_TABLE)
    if not have:
        listed = "".join(", " + quote_identifier(trash_column(name)) for name in columns)
        db.execute(CREATE_TRASH_SQL.format(listed=listed))
        return
    lower = {name.lower() for name in have}
    for name in columns:
        if trash_column(name).lower() not in lower:
            db.execute(ADD_COLUMN_SQL.format(column=quote_identifier(trash_column(name))))


def delete(store, key):
    """Moves the note to the trash, whole, together with the notes it holds
    (see tree); the trash entry's id."""
    with store.write_transaction() as db:
        return delete_in(store, db, key)


def delete_in(store, db, key):
    """delete inside the caller's write transaction `db`."""
    keys = store.keys
    key = store.locate_or_fail(key)
    columns = _columns(db, "DocObj")
    _prepare(db, columns)
    to_trash = TO_TRASH_SQL.format(
        kept=", ".join(quote_identifier(trash_column(name)) for name in columns),
        listed=", ".join(quote_identifier(name) for name in columns), where=keys.where)
    when = time.strftime("%Y-%m-%d %H:%M:%S")
    with_conflicts = has_table(db, CONFLICT_TABLE)
    trashed = []
    for note in [key, *store.tree.subtree(key)]:
        cursor = db.execute(to_trash, (when, *keys.params(note)))
        if cursor.rowcount == 0:
            raise StoreError("the note no longer exists", "missing")
        trashed.append((cursor.lastrowid, note))
        revisions.keep_current(db, keys, note, "before-delete")
        revisions.to_trash(db, keys, note, cursor.lastrowid)
        if with_conflicts:
            conflicts.forget(db, keys, note)
        db.execute(DELETE_NOTE_SQL.format(where=keys.where), keys.params(note))
    _carry_places(db, trashed)
    return trashed[0][0]


def _carry_places(db, trashed):
    """Keeps the places and times of the notes just put in the trash,
    `trashed` ([(trash_id, NoteKey)], the group's top note first), and takes
    them out of the tree."""
    tree, times = has_table(db, TREE_TABLE), has_table(db, TIMES_TABLE)
    if not (tree or times or has_table(db, TRASH_TREE_TABLE)):
        return  # no place and no times to keep
    other = taken_by(db, TRASH_TREE_TABLE)
    if other:
        raise name_taken_error(TRASH_TREE_TABLE, other, "where deleted notes were in the tree")
    db.execute(CREATE_TRASH_TREE_SQL)
    group = trashed[0][0]
    for trash_id, key in trashed:
        place = db.execute(ROW_SQL, (key.doc_key,)).fetchall() if tree else []
        stamps = db.execute(TIMES_ROW_SQL, (key.doc_key,)).fetchall() if times else []
        db.execute(TRASH_PLACE_SQL, (trash_id, group, key.doc_key,
                                     *(place[0] if place else (None, None, None)),
                                     *(stamps[0] if stamps else (None, None))))
    for _, key in trashed:
        if tree:
            db.execute(UNPLACE_SQL, (key.doc_key,))
        if times:
            db.execute(FORGET_TIMES_SQL, (key.doc_key,))


# ------------------------------------------------------------- restoring

def _group(db, trash_id):
    """The trash ids of the group that `trash_id` belongs to: itself alone
    for a note deleted on its own before groups were kept."""
    if not has_table(db, TRASH_TREE_TABLE):
        return [trash_id]
    return [row[0] for row in db.execute(TRASH_GROUP_SQL, (trash_id,)).fetchall()] \
        or [trash_id]


def restore(store, trash_id):
    """Puts a deleted note back into the list, with the notes deleted
    together with it; {trash_id: key} of them all.  Each keeps its docID
    unless another note has taken it meanwhile."""
    with store.write_transaction() as db:
        return restore_in(store, db, trash_id)


def restore_in(store, db, trash_id):
    """restore inside the caller's write transaction `db`."""
    if not db.execute(TRASH_EXISTS_SQL, (trash_id,)).fetchall():
        raise StoreError("the note is no longer in the trash", "missing")
    restored = {member: _restore_row(store, db, member)
                for member in _group(db, trash_id)
                if db.execute(TRASH_EXISTS_SQL, (member,)).fetchall()}
    _bring_back(store, db, restored)
    return restored


def _restore_row(store, db, trash_id):
    """One row of the trash back in DocObj; its key."""
    saved = {name.lower() for name in _columns(db, TRASH_TABLE)}
    columns = [name for name in _columns(db, "DocObj") if trash_column(name).lower() in saved]
    id_column = next((trash_column(name) for name in columns if name.lower() == "docid"), None)
    doc_id = None
    if id_column is not None:
        (doc_id,), = db.execute(TRASH_DOC_ID_SQL.format(
            column=quote_identifier(id_column)), (trash_id,)).fetchall()
        if doc_id is not None and db.execute(ID_TAKEN_SQL, (doc_id,)).fetchall():
            doc_id = store.next_doc_id()
    values, params = [], []
    for name in columns:
        if name.lower() == "docid":
            values.append("?")
            params.append(doc_id)
        else:
            values.append(quote_identifier(trash_column(name)))
    params.append(trash_id)
    cursor = db.execute(FROM_TRASH_SQL.format(columns=", ".join(map(quote_identifier, columns)),
                                              values=", ".join(values)), params)
    key = store.keys.of_new_row(db, cursor.lastrowid, doc_id)
    revisions.from_trash(db, store.keys, trash_id, key)
    db.execute(PURGE_SQL, (trash_id,))
    return key


def _bring_back(store, db, restored):
    """Puts the notes of a restored group back in their places and times;
    `restored`: {trash_id: NoteKey}, their rows back in DocObj."""
    if not has_table(db, TRASH_TREE_TABLE):
        return
    tree = store.tree
    records = {}
    for trash_id in restored:
        rows = db.execute(TRASH_RECORD_SQL, (trash_id,)).fetchall()
        if rows:
            records[trash_id] = rows[0]
    # The group's notes under their identities now.
    now = {record[0]: restored[trash_id] for trash_id, record in records.items()}
    for trash_id, (_, parent, position, pinned, created, modified) in records.items():
        doc_key = restored[trash_id].doc_key
        doc_id = tree.note_doc_id(db, restored[trash_id])[0]
        if doc_id is None:
            continue
        if (created is not None or modified is not None) and not taken_by(db, TIMES_TABLE):
            db.execute(CREATE_TIMES_SQL)
            db.execute(PUT_TIMES_SQL, (doc_key, created, modified))
        if parent is None:
            continue
        parent_doc_id = None
        if parent in now:
            holder = now[parent]
            parent, parent_doc_id = holder.doc_key, tree.note_doc_id(db, holder)[0]
        elif parent != TOP:
            try:
                parent_doc_id = tree.doc_id_of(tree.first_note(parent))
            except StoreError:
                continue  # its holder is gone: it goes to the top level
        tree.prepare()
        db.execute(PLACE_SQL, (doc_key, doc_id, parent, parent_doc_id, position, pinned or 0))
    db.executemany(TRASH_FORGET_SQL, [(trash_id,) for trash_id in restored])


# ------------------------------------------------------------- purging

def purge(store, trash_id=None):
    """Deletes one entry of the trash for good (with the notes deleted
    together with it), or all of them, with their history."""
    with store.write_transaction() as db:
        grouped = has_table(db, TRASH_TREE_TABLE)
        if trash_id is None:
            revisions.forget_trashed(db, None)
            db.execute(EMPTY_TRASH_SQL)
            if grouped:
                db.execute(TRASH_FORGET_ALL_SQL)
        else:
            group = _group(db, trash_id)
            for member in group:
                revisions.forget_trashed(db, member)
            db.executemany(PURGE_SQL, [(member,) for member in group])
            if grouped:
                db.executemany(TRASH_FORGET_SQL, [(member,) for member in group])
