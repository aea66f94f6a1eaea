# SPDX-License-Identifier: GPL-3.0-or-later
"""What the sync keeps in the notes database, in tables of Tessary's own
(made when first needed; DocObj is never changed by them), and the writes
that apply other devices' changes.

TessarySyncJoin (id PRIMARY KEY CHECK (id = 1), folder TEXT)
    the folder the database syncs with, as the user named it (an address
    without its password).
TessarySyncState (id PRIMARY KEY CHECK (id = 1), databaseID, device,
                  lastSequence, clock, snapshotSequence, keyDigest)
    this database's identity in the sync (a copy carries it), the device
    it last wrote as, the sequence of its last record, its clock, and the
    sequence of its last snapshot (see compaction in docs/sync.md), and
    the digest of the folder's key file it wrote with.
TessarySyncNote (noteID PRIMARY KEY, docKey, head, sentDigest, trashed, pending)
    each note's lasting identity (noteID, a random or content-derived
    hexadecimal name; docID is never synced), the note it is here
    (quote(docID), as keys has it), the revision it holds, the digest of
    what was last sent or applied (a note whose digest differs was changed
    here, by whatever program), whether it is in the trash, and whether its
    head revision is still to be sent.
TessarySyncRevision (rev PRIMARY KEY, noteID, parents, clock, meta, base, depth, body)
    every revision seen: the merge bases.  meta is the note's title, place
    and trash state (JSON), body its text, compressed whole (base NULL) or
    as the differences from the body of the revision base (see
    version_text), depth steps from one kept whole.  Both are emptied for
    revisions that are old and not among their note's newest few, which
    stay for the ancestry.
TessarySyncRead (device PRIMARY KEY, sequence)
    how far each other device's records were applied: written in the same
    transaction as what they changed, so a run killed at any point goes on
    where it stopped.
TessarySyncOutbox (sequence PRIMARY KEY, data)
    records made but not yet seen in the folder: written into it again
    until they are there.

Every write runs inside the caller's transaction (NoteStore.write_transaction).
"""

import collections
import contextlib
import json
import sqlite3
import time
import zlib

from . import conflicts, revisions, times, trash, version_text
from .errors import StoreError
from .keys import decode_doc_key
from .notes import BUSY_TIMEOUT_SECONDS, as_text, file_uri, shown_path
from .tree import LEGACY_ORDER_TABLE, ORPHAN, PLACE_SQL, TREE_TABLE, UNPLACE_SQL

JOIN_TABLE = "TessarySyncJoin"
CREATE_JOIN_SQL = (
    f"CREATE TABLE IF NOT EXISTS {JOIN_TABLE} (id INTEGER PRIMARY KEY CHECK (id = 1), folder TEXT)"
)
# How long a sync run waits for the window's or another program's lock.
SYNC_BUSY_SECONDS = 5.0


def connect(path, timeout=SYNC_BUSY_SECONDS, mode="rw"):
    """A connection of its own to the database at `path` (never created),
    in autocommit mode; raises StoreError."""
    try:
        connection = sqlite3.connect(file_uri(path) + f"?mode={mode}", uri=True, timeout=timeout,
                                     isolation_level=None)
        connection.execute("SELECT 1 FROM DocObj LIMIT 1").fetchall()
    except sqlite3.Error as error:
        raise StoreError(f"{shown_path(path)} cannot be opened as a notes database: {error}.",
                         "open") from error
    return connection


def has_table(connection, name):
    return bool(connection.execute(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
        (name,)).fetchall())


def joined_folder(path):
    """The folder the database at `path` syncs with, or None."""
    with contextlib.closing(connect(path, BUSY_TIMEOUT_SECONDS * 10, "ro")) as connection:
        if not has_table(connection, JOIN_TABLE):
            return None
        rows = connection.execute(f"SELECT folder FROM {JOIN_TABLE} WHERE id = 1").fetchall()
        return rows[0][0] if rows else None


def join(path, folder_text):
    with contextlib.closing(connect(path)) as connection:
        try:
            connection.execute("BEGIN IMMEDIATE")
            connection.execute(CREATE_JOIN_SQL)
            connection.execute(f"INSERT OR REPLACE INTO {JOIN_TABLE} (id, folder) VALUES (1, ?)",
                               (folder_text,))
            connection.execute("COMMIT")
        except sqlite3.Error as error:
            if connection.in_transaction:
                connection.execute("ROLLBACK")
            raise StoreError(f"the sync folder cannot be remembered: {error}") from error


STATE_TABLE = "TessarySyncState"
NOTE_TABLE = "TessarySyncNote"
REVISION_TABLE = "TessarySyncRevision"
READ_TABLE = "TessarySyncRead"
OUTBOX_TABLE = "TessarySyncOutbox"

CREATE_SQL = (
    f"CREATE TABLE IF NOT EXISTS {STATE_TABLE} (id INTEGER PRIMARY KEY CHECK (id = 1),"
    " databaseID TEXT NOT NULL, device TEXT, lastSequence INTEGER NOT NULL DEFAULT 0,"
    " clock TEXT NOT NULL DEFAULT '', snapshotSequence INTEGER NOT NULL DEFAULT 0,"
    " keyDigest TEXT NOT NULL DEFAULT '')",
    f"CREATE TABLE IF NOT EXISTS {NOTE_TABLE} (noteID TEXT PRIMARY KEY, docKey BLOB,"
    " head TEXT, sentDigest TEXT, trashed INTEGER NOT NULL DEFAULT 0,"
    " pending INTEGER NOT NULL DEFAULT 0)",
    f"CREATE INDEX IF NOT EXISTS {NOTE_TABLE}ByDocKey ON {NOTE_TABLE} (docKey)",
    f"CREATE TABLE IF NOT EXISTS {REVISION_TABLE} (rev TEXT PRIMARY KEY, noteID TEXT NOT NULL,"
    " parents TEXT NOT NULL, clock TEXT NOT NULL, meta TEXT NOT NULL, base TEXT,"
    " depth INTEGER NOT NULL DEFAULT 0, body BLOB NOT NULL)",
    f"CREATE INDEX IF NOT EXISTS {REVISION_TABLE}ByBase ON {REVISION_TABLE} (base)"
    " WHERE base IS NOT NULL",
    f"CREATE TABLE IF NOT EXISTS {READ_TABLE} (device TEXT PRIMARY KEY,"
    " sequence INTEGER NOT NULL)",
    f"CREATE TABLE IF NOT EXISTS {OUTBOX_TABLE} (sequence INTEGER PRIMARY KEY, data BLOB NOT NULL)",
)

# The notes as the sync reads them: row, identity, title, storage class,
# body and place ({tree}: the tree's table, or an empty one).
# {select}: the row's number and quote(docID) (keys.RowKeys.select).
LOCAL_NOTES_SQL = (
    "SELECT {select}, DocObj.docDisplayName, typeof(DocObj.docData), DocObj.docData,"
    " p.parentKey, p.position, p.pinned, t.created FROM DocObj"
    " LEFT JOIN {tree} AS p ON p.noteKey = CAST(quote(DocObj.docID) AS BLOB)"
    " LEFT JOIN {times} AS t ON t.noteKey = CAST(quote(DocObj.docID) AS BLOB)"
    " WHERE DocObj.docID IS NOT NULL"
)
EMPTY_TREE = "(SELECT NULL AS noteKey, NULL AS parentKey, NULL AS position, NULL AS pinned)"
EMPTY_TIMES = "(SELECT NULL AS noteKey, NULL AS created)"
SHARED_DOC_IDS_SQL = (
    "SELECT CAST(quote(docID) AS BLOB) FROM DocObj WHERE docID IS NOT NULL"
    " GROUP BY 1 HAVING count(*) > 1"
)
TRASHED_SQL = (
    "SELECT CAST(quote(docID) AS BLOB), max(trashID) FROM TessaryTrash"
    " WHERE docID IS NOT NULL GROUP BY 1"
)
# The notes whose head revision left them unplaced (position null).
UNPLACED_HEADS_SQL = (
    f"SELECT n.noteID FROM {NOTE_TABLE} AS n JOIN {REVISION_TABLE} AS r ON r.rev = n.head"
    " WHERE CASE WHEN json_valid(r.meta) THEN json_type(r.meta, '$.place.position') = 'null'"
    " ELSE 0 END"
)
# The notes of one pin group of a folder (:parent, :pinned) whose order key
# is :position, other than :key: rows of the tree, and at the top level the
# notes without a row, whose order key is their docID (see tree, rule 3).
ROW_LISTED = f"(p.parentKey = :parent AND p.pinned = :pinned AND NOT {ORPHAN})"
UNPLACED_NUMBER = (
    "typeof(d.docID) IN ('integer', 'real') AND :parent = X'' AND NOT :pinned"
    " AND CAST(quote(d.docID) AS BLOB) != :key AND NOT EXISTS (SELECT 1 FROM"
    f" {TREE_TABLE} AS p WHERE p.noteKey = CAST(quote(d.docID) AS BLOB) AND NOT {ORPHAN})"
)
# With each its rowid, which breaks the tie where it is listed.
TIED_SQL = (
    f"SELECT p.noteKey, d.rowid FROM {TREE_TABLE} AS p JOIN DocObj AS d ON d.docID = p.docID"
    " AND CAST(quote(d.docID) AS BLOB) = p.noteKey"
    f" WHERE {ROW_LISTED} AND p.position = :position AND p.noteKey != :key"
    " UNION SELECT CAST(quote(d.docID) AS BLOB), d.rowid FROM DocObj AS d"
    f" WHERE d.docID = :position AND {UNPLACED_NUMBER}"
)
# The nearest order key below (max, <) or above (min, >) :position there.
BESIDE_SQL = (
    "SELECT {pick}(k) FROM (SELECT (SELECT {pick}(p.position) FROM"
    f" {TREE_TABLE} AS p WHERE {ROW_LISTED} AND p.noteKey != :key AND p.position {{than}}"
    " :position) AS k UNION ALL SELECT (SELECT d.docID FROM DocObj AS d"
    f" WHERE d.docID {{than}} :position AND {UNPLACED_NUMBER}"
    " ORDER BY d.docID {order} LIMIT 1))"
)
BELOW_SQL = BESIDE_SQL.format(pick="max", than="<", order="DESC")
ABOVE_SQL = BESIDE_SQL.format(pick="min", than=">", order="ASC")
# Before the tree's table is made: an empty one in its stead.
NO_TREE_CTE = (f"WITH {TREE_TABLE} (noteKey, docID, parentKey, parentDocID, position, pinned)"
               " AS (SELECT NULL, NULL, NULL, NULL, NULL, NULL WHERE 0) ")
NOTE_IDS_OF_SQL = f"SELECT noteID FROM {NOTE_TABLE} WHERE docKey = ? AND NOT trashed"
NOTE_ROW_SQL = "SELECT {select} FROM DocObj WHERE CAST(quote(docID) AS BLOB) = ? LIMIT 2"
# {where}: the condition that names one note (keys.RowKeys.where).
UPDATE_NOTE_SQL = "UPDATE DocObj SET docDisplayName = ?, docData = ? WHERE {where}"

# The revisions whose state thinning drops: made before the clock ?1,
# beyond their note's newest ?2, and no note's head.
TO_THIN_SQL = (
    "SELECT rev FROM (SELECT rev, clock, row_number() OVER (PARTITION BY noteID"
    f" ORDER BY clock DESC, rev DESC) AS n FROM {REVISION_TABLE} WHERE meta != '')"
    " WHERE clock < ?1 AND n > ?2"
    f" AND rev NOT IN (SELECT head FROM {NOTE_TABLE} WHERE head IS NOT NULL)"
)
REVISION_SQL = f"SELECT rev, noteID, parents, clock, meta FROM {REVISION_TABLE} WHERE rev = ?"
BODY_OF_SQL = f"SELECT base, depth, body FROM {REVISION_TABLE} WHERE rev = ? AND meta != ''"
KEPT_ON_SQL = f"SELECT rev FROM {REVISION_TABLE} WHERE base = ?"
STORE_BODY_SQL = f"UPDATE {REVISION_TABLE} SET base = ?, depth = ?, body = ? WHERE rev = ?"
DROP_STATE_SQL = (
    f"UPDATE {REVISION_TABLE} SET meta = '', base = NULL, depth = 0, body = X'' WHERE rev = ?"
)
# A body is kept as differences from its first parent's while they carry
# at most this share of its bytes and the chain stays this short.
LARGEST_DIFFERENCE = 0.5
MAX_DEPTH = 8

SyncNote = collections.namedtuple("SyncNote", "note_id doc_key head sent_digest trashed pending")
# A note as read for sending: key (NoteKey), doc_key, title, body (text;
# None for a body that is not text), its place: the holder's doc_key
# (b"" at the top level), position (None: not placed), pinned; and when
# Tessary created it (None when unknown).
LocalNote = collections.namedtuple(
    "LocalNote", "key doc_key title body parent_key position pinned created")
Revision = collections.namedtuple("Revision", "rev note_id parents clock state")
SyncState = collections.namedtuple(
    "SyncState", "database_id device last_sequence clock snapshot_sequence key_digest")


def _meta(state):
    """A state without its body, as kept beside it."""
    return json.dumps({k: v for k, v in state.items() if k != "body"}, ensure_ascii=False,
                      sort_keys=True)


class SyncTables:
    """The sync's tables of one open NoteStore."""

    def __init__(self, store):
        self.store = store
        self.db = store.connection

    def prepare(self, db):
        for statement in CREATE_SQL:
            db.execute(statement)
        if has_table(db, LEGACY_ORDER_TABLE):
            # The order kept by earlier versions goes into the tree first
            # (as it would at the first move), so that the notes are read,
            # sent and placed here in the order they are listed.
            self.store.tree.prepare()

    def exists(self):
        return has_table(self.db, STATE_TABLE)

    # ------------------------------------------------------------ the state

    def state(self):
        """The SyncState, or None before the first run."""
        if not self.exists():
            return None
        rows = self.db.execute(f"SELECT databaseID, device, lastSequence, clock,"
                               f" snapshotSequence, keyDigest FROM {STATE_TABLE}"
                               " WHERE id = 1").fetchall()
        return SyncState(*(as_text(v) if isinstance(v, bytes) else v for v in rows[0])) \
            if rows else None

    def save_state(self, db, state):
        db.execute(f"INSERT OR REPLACE INTO {STATE_TABLE} (id, databaseID, device, lastSequence,"
                   " clock, snapshotSequence, keyDigest) VALUES (1, ?, ?, ?, ?, ?, ?)", state)

    # ------------------------------------------------------------ the notes

    def notes(self):
        """{noteID: SyncNote}."""
        if not self.exists():
            return {}
        return {as_text(row[0]): SyncNote(as_text(row[0]), row[1], as_text(row[2]) or None,
                                          as_text(row[3]) or None, bool(row[4]), bool(row[5]))
                for row in self.db.execute(
                    f"SELECT noteID, docKey, head, sentDigest, trashed, pending"
                    f" FROM {NOTE_TABLE}").fetchall()}

    def put_note(self, db, note):
        db.execute(f"INSERT OR REPLACE INTO {NOTE_TABLE} (noteID, docKey, head, sentDigest,"
                   " trashed, pending) VALUES (?, ?, ?, ?, ?, ?)",
                   (note.note_id, note.doc_key, note.head, note.sent_digest, int(note.trashed),
                    int(note.pending)))

    def put_notes(self, db, notes):
        db.executemany(f"INSERT OR REPLACE INTO {NOTE_TABLE} (noteID, docKey, head, sentDigest,"
                       " trashed, pending) VALUES (?, ?, ?, ?, ?, ?)",
                       [(n.note_id, n.doc_key, n.head, n.sent_digest, int(n.trashed),
                         int(n.pending)) for n in notes])

    def local_notes(self):
        """Every note that has a docID of its own, as a LocalNote."""
        shared = {row[0] for row in self.db.execute(SHARED_DOC_IDS_SQL).fetchall()}
        return [note for note in self._local(LOCAL_NOTES_SQL, ()) if note.doc_key not in shared]

    def local_note(self, doc_key):
        """The note `doc_key` as a LocalNote, or None when it is not once in DocObj."""
        found = self._local(LOCAL_NOTES_SQL + " AND CAST(quote(DocObj.docID) AS BLOB) = ?",
                            (doc_key,))
        return found[0] if len(found) == 1 else None

    def _local(self, sql, params):
        tree = TREE_TABLE if has_table(self.db, TREE_TABLE) else EMPTY_TREE
        note_times = times.TIMES_TABLE if has_table(self.db, times.TIMES_TABLE) else EMPTY_TIMES
        found = []
        for rowid, doc_key, title, kind, body, parent, position, pinned, created in \
                self.db.execute(sql.format(tree=tree, times=note_times,
                                           select=self.store.keys.select), params).fetchall():
            kind = as_text(kind)
            if kind == "text":
                text = body.decode("utf-8", "surrogateescape")
                try:
                    text.encode("utf-8")
                except UnicodeEncodeError:
                    text = None  # not valid UTF-8: left as it is, never sent
            elif kind == "null":
                text = ""
            else:
                text = None
            found.append(LocalNote(self.store.keys.key(rowid, doc_key), doc_key,
                                   as_text(title, ""), text, parent or b"",
                                   position, bool(pinned), created))
        return found

    def trashed(self):
        """{doc_key: trash id} of the notes in the trash (the newest entry of each)."""
        if not has_table(self.db, "TessaryTrash") or not self.db.execute(
                "SELECT 1 FROM pragma_table_info('TessaryTrash') WHERE name = 'docID'"
                " COLLATE NOCASE").fetchall():
            return {}
        return dict(self.db.execute(TRASHED_SQL).fetchall())

    # -------------------------------------------------------- the revisions

    def revision(self, rev):
        """The Revision `rev`, or None; its state is None where it was
        thinned (or cannot be read back)."""
        if not self.exists():
            return None
        rows = self.db.execute(REVISION_SQL, (rev,)).fetchall()
        if not rows:
            return None
        rev, note_id, parents, clock, meta = (as_text(v) for v in rows[0])
        state = None
        if meta:
            body = self._body(rev)
            if body is not None:
                state = dict(json.loads(meta), body=body.decode("utf-8", "surrogatepass"))
        return Revision(rev, note_id, json.loads(parents), clock, state)

    def _body(self, rev):
        """The body of `rev` as bytes: its chain of differences applied."""
        steps = []
        while True:
            rows = self.db.execute(BODY_OF_SQL, (rev,)).fetchall()
            if not rows or len(steps) > MAX_DEPTH * 4:
                return None  # a base that is gone: the state is not kept
            base, _, data = rows[0]
            if base is None:
                break
            steps.append(data)
            rev = as_text(base)
        try:
            value = version_text.decompress(data)
            for step in reversed(steps):
                value = version_text.apply_difference(value, step)
        except (ValueError, IndexError, zlib.error):
            return None
        return value

    def _kept_body(self, db, body, parents):
        """(base, depth, data) that keep `body`: as differences from a
        parent's body where that is small, otherwise compressed whole."""
        for parent in parents[:1]:
            rows = db.execute(BODY_OF_SQL, (parent,)).fetchall()
            base_body = self._body(parent) if rows and rows[0][1] < MAX_DEPTH else None
            if base_body is not None and body:
                steps, carried = version_text.difference(base_body, body)
                if carried <= LARGEST_DIFFERENCE * len(body):
                    return parent, rows[0][1] + 1, steps
        return None, 0, version_text.compress(body)

    def has_revision(self, rev):
        return self.exists() and bool(self.db.execute(
            f"SELECT 1 FROM {REVISION_TABLE} WHERE rev = ?", (rev,)).fetchall())

    def parents_of(self, rev):
        rows = self.db.execute(f"SELECT parents FROM {REVISION_TABLE} WHERE rev = ?",
                               (rev,)).fetchall()
        return json.loads(as_text(rows[0][0])) if rows else []

    def thin_revisions(self, db, keep, before):
        """Drops the state of revisions made before the clock `before` that
        are not among their note's newest `keep` nor a note's head; they
        keep their place in the ancestry (a merge that finds no base state
        keeps both sides, losing nothing).  A body kept as differences from
        one that goes is kept whole first."""
        for rev in [as_text(rev) for (rev,) in db.execute(TO_THIN_SQL, (before, keep))]:
            for child in [as_text(child) for (child,) in db.execute(KEPT_ON_SQL, (rev,))]:
                body = self._body(child)
                if body is not None:
                    db.execute(STORE_BODY_SQL, (None, 0, version_text.compress(body), child))
            db.execute(DROP_STATE_SQL, (rev,))

    def put_revision(self, db, rev, note_id, parents, clock, state):
        if self.has_revision(rev):
            return
        parents = sorted(parents)
        base, depth, data = self._kept_body(db, state["body"].encode("utf-8"), parents)
        db.execute(f"INSERT INTO {REVISION_TABLE} (rev, noteID, parents, clock, meta, base,"
                   " depth, body) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   (rev, note_id, json.dumps(parents), clock, _meta(state), base, depth, data))

    # ----------------------------------------------------- progress, outbox

    def read_progress(self):
        if not self.exists():
            return {}
        return {as_text(d): s for d, s in self.db.execute(
            f"SELECT device, sequence FROM {READ_TABLE}").fetchall()}

    def set_read(self, db, device, sequence):
        db.execute(f"INSERT OR REPLACE INTO {READ_TABLE} (device, sequence) VALUES (?, ?)",
                   (device, sequence))

    def outbox(self):
        if not self.exists():
            return []
        return self.db.execute(
            f"SELECT sequence, data FROM {OUTBOX_TABLE} ORDER BY sequence").fetchall()

    def add_outbox(self, db, sequence, data):
        db.execute(f"INSERT INTO {OUTBOX_TABLE} (sequence, data) VALUES (?, ?)", (sequence, data))

    def drop_outbox(self, sequence):
        with self.store.write_transaction() as db:
            db.execute(f"DELETE FROM {OUTBOX_TABLE} WHERE sequence = ?", (sequence,))

    def clear_outbox(self, db):
        db.execute(f"DELETE FROM {OUTBOX_TABLE}")

    # ------------------------------------------------ applying a change here

    def find(self, db, doc_key):
        """The key of the note `doc_key` here, or None when it is not (once) in DocObj."""
        keys = self.store.keys
        rows = db.execute(NOTE_ROW_SQL.format(select=keys.select), (doc_key,)).fetchall()
        return keys.key(rows[0][0], doc_key) if len(rows) == 1 else None

    def insert_note(self, db, title, body):
        return self.store._insert_note(title, body)

    def update_note(self, db, key, title, body):
        """The note takes another device's title and body; what it held is
        kept in its history first."""
        revisions.keep_current(db, self.store.keys, key, "before-sync")
        keys = self.store.keys
        db.execute(UPDATE_NOTE_SQL.format(where=keys.where), (title, body, *keys.params(key)))
        times.stamp_modified(db, key.doc_key)

    def to_trash(self, db, key):
        return trash.delete_in(self.store, db, key)

    def from_trash(self, db, trash_id):
        """The note `trash_id` back from the trash (with its group); its key."""
        return trash.restore_in(self.store, db, trash_id)[trash_id]

    def place(self, db, doc_key, parent_key, position, pinned):
        """Puts the note `doc_key` under `parent_key` (b"" for the top level)
        at `position`; None takes it out of the tree (listed by its docID).
        A place inside the note itself goes to the top level instead."""
        if not has_table(db, TREE_TABLE):
            if position is None and not parent_key:
                return
            self.store.tree.prepare()
        if parent_key and self._inside(db, parent_key, doc_key):
            parent_key = b""
        if position is None and not parent_key and not pinned:
            db.execute(UNPLACE_SQL, (doc_key,))
            return
        if position is None:
            position = 0.0
        db.execute(PLACE_SQL, (doc_key, decode_doc_key(doc_key), parent_key,
                               decode_doc_key(parent_key) if parent_key else None, position,
                               int(pinned)))

    def unplaced_heads(self, note_id=None):
        """The noteIDs whose head revision left the note unplaced (position
        None); with `note_id`, whether that note's did."""
        if not self.exists():
            return set() if note_id is None else False
        if note_id is None:
            return {as_text(row[0]) for row in self.db.execute(UNPLACED_HEADS_SQL)}
        return bool(self.db.execute(UNPLACED_HEADS_SQL + " AND n.noteID = ?",
                                    (note_id,)).fetchall())

    def tied(self, db, doc_key, parent_key, position, pinned):
        """The other notes listed in `parent_key`'s pin group `pinned` with
        the order key `position`, as (doc_key, rowid or None), and the
        nearest order keys below and above it there (None where there is
        none)."""
        head = "" if has_table(db, TREE_TABLE) else NO_TREE_CTE
        params = {"key": doc_key, "parent": parent_key, "pinned": int(bool(pinned)),
                  "position": position}
        sql = TIED_SQL if self.store.keys.by_rowid else TIED_SQL.replace("d.rowid", "NULL")
        tied = db.execute(head + sql, params).fetchall()
        if not tied:
            return [], None, None
        (below,), = db.execute(head + BELOW_SQL, params).fetchall()
        (above,), = db.execute(head + ABOVE_SQL, params).fetchall()
        return tied, below, above

    def note_ids_of(self, db, doc_key):
        """The noteIDs of the note `doc_key` here (not in the trash)."""
        return [as_text(row[0]) for row in db.execute(NOTE_IDS_OF_SQL, (doc_key,))]

    def _inside(self, db, parent_key, doc_key):
        """True when `parent_key` is `doc_key` or a note inside it."""
        seen = set()
        while parent_key and parent_key not in seen:
            if parent_key == doc_key:
                return True
            seen.add(parent_key)
            rows = db.execute(f"SELECT parentKey FROM {TREE_TABLE} WHERE noteKey = ?",
                              (parent_key,)).fetchall()
            parent_key = rows[0][0] if rows else b""
        return bool(parent_key)

    def record_conflict(self, db, key, other_key):
        conflicts.record(db, self.store.keys, key, other_key, time.strftime("%Y-%m-%d %H:%M:%S"))
