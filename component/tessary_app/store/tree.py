# SPDX-License-Identifier: GPL-3.0-or-later
"""The tree of notes: which note holds which, their order among siblings,
pins, and the shape of a deleted subtree until it is restored.

TessaryNoteTree (noteKey PRIMARY KEY, docID, parentKey, parentDocID,
                 position, pinned)
    one row for each note the user placed: moved, pinned, or a note that
    holds others.  Made at the first such change.
TessaryTrashTree
    the shape of a deleted subtree until it is restored: see trash.

The rules, in the order they are applied:

1. A note is known here by quote(docID) as bytes (NoteKey.doc_key, see
   keys), which a VACUUM never changes; its docID (and its holder's) is
   kept beside it only to find the rows quickly.  A note whose docID is
   NULL has no lasting identity: it stays at the top level and can neither
   be moved, pinned nor hold notes.  Notes that share a docID share a place.
2. The top level holds every note without a row, every note whose row puts
   it there (parentKey X''), and every note whose holder is no longer a note
   (deleted by another program): nothing is ever out of sight.
3. The user's order among siblings: pinned notes first; then by order key,
   which is the row's position for a placed note and the docID for any
   other (so a database that never had a tree lists in docID order, as it
   always did, and a new note, whose docID is the highest, comes last);
   then by rowid (in a table without rowids, by docID alone).  Where the
   top level's placed notes reach past a new note's docID (positions that
   came from another database's docIDs through the sync), the new note is
   placed after them, so that it still comes last.  A note put
   between two others takes the middle of their keys; only when no number
   is left between them, or a key is no number, are the folder's notes
   numbered afresh.
4. The flat order kept by earlier versions (TessaryNoteOrder) is read as the
   top level's positions, below every docID, so such a database lists as it
   did; it is copied into the tree at the first change, and then no longer
   read.
5. A move never makes a loop: no note goes into itself or into a note it
   holds, at any depth.
6. The other sorts (title A-Z; modified or created, newest first, unknown
   last) keep pinned notes first and break ties by the user's order.
7. Deleting a note takes the notes it holds, at any depth, to the trash
   with it as one group; restoring any of them brings the whole group back
   in the same shape, under its old holder when that is still a note (else
   at the top level), with new docIDs where others took the old ones (see
   trash, which keeps the shape).

Reading never writes.  Every change is one short transaction of the store.
"""

import collections
import math
import sqlite3

from .errors import StoreError
from .keys import KEY_SQL, NO_IDENTITY, decode_doc_key
from .rows import NoteRow, as_text, has_table, name_taken_error, taken_by
from .times import times_cte

TREE_TABLE = "TessaryNoteTree"
LEGACY_ORDER_TABLE = "TessaryNoteOrder"

TOP = b""  # the holder of the notes at the top level
SORTS = ("user", "title", "modified", "created")

# A note as a folder lists it.  created and modified: seconds since the
# epoch, or None when unknown.
TreeRow = collections.namedtuple("TreeRow", "key title pinned has_children created modified")

CREATE_TREE_SQL = (
    f"CREATE TABLE IF NOT EXISTS {TREE_TABLE} (noteKey BLOB PRIMARY KEY, docID,"
    " parentKey BLOB NOT NULL, parentDocID, position REAL NOT NULL,"
    " pinned INTEGER NOT NULL DEFAULT 0)"
)
CREATE_TREE_INDEX_SQL = (
    f"CREATE INDEX IF NOT EXISTS {TREE_TABLE}ByParent ON {TREE_TABLE} (parentKey, pinned, position)"
)
# ------------------------------------------------------------ reading SQL
#
# Every query reads the CTE `tree` (rule 4: the table, the old flat order,
# or nothing) and `times` (see times); `d` is a row of DocObj, `p` its row
# of the tree.  ROW_NUMBER is read as NULL from a table without rowids,
# whose notes the store numbers itself (keys.RowKeys).

ROW_NUMBER = "d.rowid"

# Below every docID that is a number (numbers sort before text and blobs).
LOWEST_SQL = ("(SELECT coalesce((SELECT min(0, docID) FROM DocObj WHERE docID IS NOT NULL"
              " ORDER BY docID LIMIT 1), 0))")
TREE_CTES = {
    "tree": (f"tree AS NOT MATERIALIZED (SELECT noteKey, docID, parentKey, parentDocID, position, pinned"
             f" FROM {TREE_TABLE})"),
    "legacy": (f"tree AS (SELECT CAST(quote(docID) AS BLOB) AS noteKey, docID, X'' AS parentKey,"
               f" NULL AS parentDocID, position - (SELECT max(position) + 1"
               f" FROM {LEGACY_ORDER_TABLE}) + {LOWEST_SQL} AS position, 0 AS pinned"
               f" FROM {LEGACY_ORDER_TABLE} WHERE docID IS NOT NULL)"),
    "none": ("tree (noteKey, docID, parentKey, parentDocID, position, pinned) AS"
             " (SELECT NULL, NULL, NULL, NULL, NULL, NULL WHERE 0)"),
}
JOIN_NOTE = f"d.docID = p.docID AND {KEY_SQL} = p.noteKey"
# Row p's holder is no longer a note (rule 2).
ORPHAN = ("(p.parentKey != X'' AND NOT EXISTS (SELECT 1 FROM DocObj AS pd"
          " WHERE pd.docID = p.parentDocID AND CAST(quote(pd.docID) AS BLOB) = p.parentKey))")
# Row p puts its note where it is listed: not missing, not orphaned.
PLACED = f"(p.noteKey IS NOT NULL AND NOT {ORPHAN})"
AT_TOP = f"(p.noteKey IS NULL OR p.parentKey = X'' OR {ORPHAN})"
HAS_CHILDREN = (
    "(d.docID IS NOT NULL AND EXISTS (SELECT 1 FROM tree AS c JOIN DocObj AS cd"
    f" ON cd.docID = c.docID AND CAST(quote(cd.docID) AS BLOB) = c.noteKey"
    f" WHERE c.parentKey = {KEY_SQL}))"
)
ORDER_KEY = (f"CASE WHEN d.docID IS NULL THEN {LOWEST_SQL} - 0.5"
             f" WHEN {PLACED} THEN p.position ELSE d.docID END")
PIN = f"CASE WHEN {PLACED} THEN p.pinned ELSE 0 END"


def _columns(pinned, order):
    return (f"{ROW_NUMBER}, {KEY_SQL}, d.docDisplayName, {pinned}, {order}, {HAS_CHILDREN},"
            " t.created, t.modified")


ORDER_BY = " ORDER BY 4 DESC, 5, 1"
TOP_SQL = (
    f"SELECT {_columns(PIN, ORDER_KEY)} FROM DocObj AS d"
    f" LEFT JOIN tree AS p ON p.noteKey = {KEY_SQL}"
    f" LEFT JOIN times AS t ON t.noteKey = {KEY_SQL} WHERE {AT_TOP}"
)
FOLDER_SQL = (
    f"SELECT {_columns('p.pinned', 'p.position')} FROM tree AS p JOIN DocObj AS d ON {JOIN_NOTE}"
    " LEFT JOIN times AS t ON t.noteKey = p.noteKey WHERE p.parentKey = ?"
)
TOP_PINNED_SQL = FOLDER_SQL + " AND p.pinned"


def _top_page_sql(forward, spanned=False):
    """The unpinned top level in the user's order where docID is the rowid,
    from the order key :o and rowid :r on, forward or backward: the placed
    notes and the others (by rowid, which is their order key), merged.
    `spanned`: only what comes before the order key :stop."""
    beyond, bound, order = (">", "d.rowid >= :bound", "5, 1") if forward else \
        ("<", "d.rowid <= :bound", "5 DESC, 1 DESC")
    placed_stop, row_stop = (" AND p.position < :stop", " AND d.rowid < :stop") if spanned \
        else ("", "")
    return (
        f"SELECT {_columns('0', 'p.position')} FROM tree AS p JOIN DocObj AS d ON {JOIN_NOTE}"
        " LEFT JOIN times AS t ON t.noteKey = p.noteKey"
        f" WHERE p.parentKey = X'' AND p.pinned = 0 AND (p.position, d.rowid) {beyond} (:o, :r)"
        f"{placed_stop} UNION ALL SELECT {_columns('0', 'd.docID')}"
        f" FROM DocObj AS d LEFT JOIN times AS t ON t.noteKey = {KEY_SQL}"
        f" WHERE {bound}{row_stop} AND (d.docID, d.rowid) {beyond} (:o, :r) AND NOT EXISTS"
        f" (SELECT 1 FROM tree AS p WHERE p.noteKey = {KEY_SQL} AND NOT {ORPHAN})"
        f" ORDER BY {order} LIMIT :limit")


TOP_PAGE_SQL = _top_page_sql(True)
TOP_PAGE_BACK_SQL = _top_page_sql(False)
TOP_SPAN_SQL = _top_page_sql(True, spanned=True)
# A page of the top level reads at most TOP_SPAN rowids of DocObj: where
# most notes are inside others, finding the few left at the top level would
# otherwise read every row in one step (a second at 100,000 notes).
TOP_SPAN = 4096
# Each in a query of its own: SQLite finds a lone min() or max() of the
# rowid at one end of the table, but reads every row for both at once.
ROWID_RANGE_SQL = "SELECT (SELECT min(rowid) FROM DocObj), (SELECT max(rowid) FROM DocObj)"
# Every note with its holder (X'' for the top level), in the user's order
# within each folder.
EVERY_NOTE_SQL = (
    f"SELECT {ROW_NUMBER}, {KEY_SQL}, d.docDisplayName,"
    f" CASE WHEN {PLACED} THEN p.parentKey ELSE X'' END, {PIN}, {ORDER_KEY}"
    f" FROM DocObj AS d LEFT JOIN tree AS p ON p.noteKey = {KEY_SQL} ORDER BY 5 DESC, 6, 1"
)
PARENT_OF_SQL = "SELECT p.parentKey FROM tree AS p WHERE p.noteKey = ? AND NOT " + ORPHAN

# ------------------------------------------------------------- writing SQL

# {where}: the condition that names one note (keys.RowKeys.where).
NOTE_DOC_ID_SQL = "SELECT docID FROM DocObj WHERE {where}"
DOC_ID_BY_VALUE_SQL = (
    f"SELECT {ROW_NUMBER}, d.docID FROM DocObj AS d WHERE d.docID = ? AND {KEY_SQL} = ?"
    f" ORDER BY {ROW_NUMBER} LIMIT 1"
)
DOC_ID_BY_KEY_SQL = (
    f"SELECT {ROW_NUMBER}, d.docID FROM DocObj AS d WHERE {KEY_SQL} = ? AND d.docID IS NOT NULL"
    f" ORDER BY {ROW_NUMBER} LIMIT 1"
)
ROW_SQL = f"SELECT parentKey, position, pinned FROM {TREE_TABLE} WHERE noteKey = ?"
IS_INSIDE_SQL = (
    "WITH RECURSIVE up(k) AS (SELECT ? UNION SELECT p.parentKey FROM"
    f" {TREE_TABLE} AS p JOIN up ON p.noteKey = up.k WHERE p.parentKey != X'')"
    " SELECT 1 FROM up WHERE k = ? LIMIT 1"
)
SUBTREE_SQL = (
    "WITH RECURSIVE below(k) AS (SELECT ? UNION SELECT p.noteKey FROM"
    f" {TREE_TABLE} AS p JOIN below ON p.parentKey = below.k)"
    f" SELECT {ROW_NUMBER}, {KEY_SQL} FROM below JOIN {TREE_TABLE} AS p ON p.noteKey = below.k"
    f" JOIN DocObj AS d ON {JOIN_NOTE} WHERE below.k != ? ORDER BY {ROW_NUMBER}, 2"
)
PLACE_SQL = (
    f"INSERT OR REPLACE INTO {TREE_TABLE} (noteKey, docID, parentKey, parentDocID, position, pinned)"
    " VALUES (?, ?, ?, ?, ?, ?)"
)
SET_PINNED_SQL = f"UPDATE {TREE_TABLE} SET pinned = ? WHERE noteKey = ?"
UNPLACE_SQL = f"DELETE FROM {TREE_TABLE} WHERE noteKey = ?"
COPY_LEGACY_SQL = (
    f"WITH {TREE_CTES['legacy']} INSERT OR IGNORE INTO {TREE_TABLE}"
    " (noteKey, docID, parentKey, parentDocID, position, pinned)"
    " SELECT p.noteKey, p.docID, X'', NULL, p.position, 0 FROM tree AS p"
    f" WHERE EXISTS (SELECT 1 FROM DocObj AS d WHERE {JOIN_NOTE})"
)
# The highest position below `position` among the placed notes of one pin
# group of a folder, and the last of them.
PLACED_BELOW_SQL = (
    f"SELECT max(position) FROM {TREE_TABLE} WHERE parentKey = ? AND pinned = ?"
    " AND position < ? AND noteKey != ?"
)
PLACED_LAST_SQL = (
    f"SELECT max(position) FROM {TREE_TABLE} WHERE parentKey = ? AND pinned = ? AND noteKey != ?"
)
# The highest numeric docID below `value` of a note that the top level lists
# by its docID (rule 3).
UNPLACED_BELOW_SQL = (
    "SELECT d.docID FROM DocObj AS d WHERE d.docID < ? AND typeof(d.docID) IN ('integer', 'real')"
    f" AND NOT EXISTS (SELECT 1 FROM {TREE_TABLE} AS p WHERE p.noteKey = {KEY_SQL}"
    f" AND NOT {ORPHAN}) ORDER BY d.docID DESC LIMIT 1"
)
HIGHEST_NUMBER_SQL = (
    "SELECT docID FROM DocObj WHERE typeof(docID) IN ('integer', 'real')"
    " ORDER BY docID DESC LIMIT 1"
)



def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def sort_rows(rows, sort):
    """TreeRows, given in the user's order, in the order `sort` gives
    (rule 6)."""
    if sort == "user":
        return list(rows)
    if sort == "title":
        def key(entry):
            return not entry[1].pinned, entry[1].title.casefold(), entry[0]
    else:
        def key(entry):
            when = getattr(entry[1], sort)
            return not entry[1].pinned, when is None, -(when or 0), entry[0]
    return [row for _, row in sorted(enumerate(rows), key=key)]




class NoteTree:
    """The tree of the notes of one open store (a NoteStore)."""

    def __init__(self, store):
        self.store = store

    @property
    def connection(self):
        return self.store.connection

    def _sql(self, sql):
        """`sql` for this database's table (see ROW_NUMBER)."""
        return sql if self.store.keys.by_rowid else sql.replace(ROW_NUMBER, "NULL")

    def _key(self, number, doc_key):
        return self.store.keys.key(number, doc_key)

    def _tree_row(self, row):
        number, doc_key, name, pinned, _order, has_children, created, modified = row
        return TreeRow(self._key(number, doc_key), as_text(name, "(untitled)"), bool(pinned),
                       bool(has_children), created, modified)

    # ------------------------------------------------------------- reading

    def _source(self):
        """Where the tree is read from (rule 4)."""
        if has_table(self.connection, TREE_TABLE):
            return "tree"
        if has_table(self.connection, LEGACY_ORDER_TABLE):
            return "legacy"
        return "none"

    def _read(self, sql, params=()):
        """The rows of `sql`, which reads the CTEs tree and times."""
        try:
            head = f"WITH {TREE_CTES[self._source()]}, {times_cte(self.connection)} "
            return self.connection.execute(head + self._sql(sql), params).fetchall()
        except sqlite3.Error as error:
            raise self.store.error_of(error) from error

    def children(self, parent=TOP, sort="user"):
        """The notes that `parent` (a doc_key; TOP for the top level) holds,
        as TreeRows in the order `sort` gives."""
        if sort not in SORTS:
            raise ValueError(f"no such sort: {sort!r}")
        if parent == TOP:
            rows = self._read(TOP_SQL + ORDER_BY)
        else:
            rows = self._read(FOLDER_SQL + ORDER_BY, (parent,))
        return sort_rows([self._tree_row(row) for row in rows], sort)

    def pages_quickly(self):
        """True when the top level can be read a page at a time in the
        user's order (docID is the rowid, and no old flat order is read), so
        that a big database shows its first notes at once."""
        return self._source() != "legacy" and self.store.keys.by_rowid \
            and self.store.doc_id_is_rowid()

    def top_page(self, after, limit):
        """The top level in the user's order, about `limit` notes at a
        time: (rows, after); pass after=None first, then what the last call
        gave, until it gives None.  Without pages_quickly() the first call
        gives every note."""
        if not self.pages_quickly():
            return (self.children(), None) if after is None else ([], None)
        rows = []
        if after is None:
            rows = [self._tree_row(row) for row in self._read(TOP_PINNED_SQL + ORDER_BY, (TOP,))]
            after = (float("-inf"), -1)
        lowest, highest = self._read(ROWID_RANGE_SQL)[0]
        for _ in range(4):  # a few spans, to fill the first page of a sparse level
            page, after = self._top_span(after, limit - len(rows), lowest, highest)
            rows += [self._tree_row(row) for row in page]
            if after is None or len(rows) >= limit:
                break
        return rows, after

    def _top_span(self, start, limit, lowest, highest):
        """Up to `limit` unpinned notes of the top level past `start`, from
        at most TOP_SPAN rowids: (rows of TOP_PAGE_SQL, where the next
        starts, or None at the end)."""
        order, rowid = start
        low = math.floor(order) if is_number(order) and abs(order) < 2 ** 62 else -(2 ** 63)
        stop = max(low, lowest or 0) + TOP_SPAN
        if highest is None or stop > highest:
            page = self._top_run(start, limit, True)
            return page, (None if len(page) < limit else (page[-1][4], page[-1][0]))
        page = self._read(TOP_SPAN_SQL, {"o": order, "r": rowid, "limit": limit,
                                         "bound": low, "stop": stop})
        return page, ((page[-1][4], page[-1][0]) if len(page) == limit else (stop, -1))

    def _top_run(self, start, limit, forward):
        """Up to `limit` unpinned notes of the top level past `start`
        (order key, rowid), as rows of TOP_PAGE_SQL."""
        order, rowid = start
        if not is_number(order) or abs(order) >= 2 ** 62:
            bound = -(2 ** 63) if forward else 2 ** 63 - 1
        else:
            bound = math.floor(order) if forward else math.ceil(order)
        return self._read(TOP_PAGE_SQL if forward else TOP_PAGE_BACK_SQL,
                          {"o": order, "r": rowid, "limit": limit, "bound": bound})

    def _every_note(self):
        """{holder doc_key: [rows in the user's order]}, and the rows."""
        rows = self._read(EVERY_NOTE_SQL)
        folders = collections.defaultdict(list)
        for row in rows:
            folders[row[3]].append(row)
        return folders, rows

    def flat(self):
        """Every note, depth first in the user's order: [(NoteRow, depth)].
        Notes that no walk from the top reaches (a loop that another
        program made) follow at the top level."""
        folders, rows = self._every_note()
        listed, seen = [], set()

        def walk(first, depth):
            stack = [(iter(first), depth)]
            while stack:
                row = next(stack[-1][0], None)
                if row is None:
                    stack.pop()
                    continue
                number, doc_key, name = row[:3]
                if (number, doc_key) in seen:
                    continue
                seen.add((number, doc_key))
                level = stack[-1][1]
                listed.append((NoteRow(self._key(number, doc_key), as_text(name, "(untitled)")),
                               level))
                stack.append((iter(folders.get(doc_key, ())), level + 1))

        walk(folders.get(TOP, ()), 0)
        for row in sorted(rows, key=lambda row: (row[0] or 0, row[1])):
            if (row[0], row[1]) not in seen:
                walk([row], 0)
        return listed

    def parent_of(self, key):
        """The doc_key of the note that holds `key`; TOP at the top level."""
        return self._parent_by_doc_key(key.doc_key)

    def path_to(self, key):
        """The doc_keys of the notes that hold `key`, from the top level down
        ([] for a note at the top level)."""
        path, seen = [], {key.doc_key}
        holder = self.parent_of(key)
        while holder != TOP and holder not in seen:  # a loop made elsewhere ends it
            path.insert(0, holder)
            seen.add(holder)
            holder = self._parent_by_doc_key(holder)
        return path

    def titles_above(self, key):
        """The titles of the notes that hold `key`, from the top level down."""
        return [self.store.title_of(self.first_note(doc_key)) or "(untitled)"
                for doc_key in self.path_to(key)]

    def _parent_by_doc_key(self, doc_key):
        rows = self._read(PARENT_OF_SQL, (doc_key,))
        return rows[0][0] if rows else TOP

    def subtree(self, key):
        """The notes that `key` holds at any depth (NoteKeys, by rowid)."""
        if key.doc_key == NO_IDENTITY or not has_table(self.connection, TREE_TABLE):
            return []
        try:
            rows = self.connection.execute(self._sql(SUBTREE_SQL),
                                           (key.doc_key, key.doc_key)).fetchall()
        except sqlite3.Error as error:
            raise self.store.error_of(error) from error
        return [self._key(number, doc_key) for number, doc_key in rows]

    # ------------------------------------------------------------- changing

    def move(self, key, parent=TOP, before=None):
        """Puts note `key` into `parent` (a doc_key; TOP for the top level),
        right before `before` (a NoteKey of that folder), or last when
        before is None.  StoreError when that would make a loop (rule 5)
        or a note is gone."""
        with self.store.write_transaction():
            self._move(key, parent, before)

    def move_after(self, key, other):
        """Puts `key` right after `other`, in other's folder."""
        with self.store.write_transaction():
            parent = self._parent_checked(other)
            self._move(key, parent, self._neighbour(other, parent, +1, leaving=key))

    def move_before(self, key, other):
        """Puts `key` right before `other`, in other's folder."""
        with self.store.write_transaction():
            self._move(key, self._parent_checked(other), other)

    def indent(self, key):
        """Makes `key` the last note of the note above it in its folder;
        False when there is none."""
        with self.store.write_transaction():
            above = self._neighbour(key, self._parent_checked(key), -1)
            if above is None:
                return False
            self._move(key, above.doc_key, None)
            return True

    def outdent(self, key):
        """Moves `key` out of its holder, right after it; False at the top
        level."""
        with self.store.write_transaction():
            parent = self._parent_checked(key)
            if parent == TOP:
                return False
            holder = self.first_note(parent)
            grandparent = self._parent_checked(holder)
            self._move(key, grandparent, self._neighbour(holder, grandparent, +1, leaving=key))
            return True

    def set_pinned(self, key, pinned=True):
        """Pins `key` first in its folder, or unpins it."""
        with self.store.write_transaction() as db:
            doc_id = self.doc_id_of(key)
            self.prepare()
            if db.execute(ROW_SQL, (key.doc_key,)).fetchall():
                db.execute(SET_PINNED_SQL, (int(bool(pinned)), key.doc_key))
            elif pinned:
                # Its docID was its order key; it stays its position.
                position = doc_id if is_number(doc_id) else self._last_key(TOP, 1, key) + 1
                db.execute(PLACE_SQL, (key.doc_key, doc_id, TOP, None, position, 1))

    def keep_new_note_last(self, key, doc_id):
        """Places the new note `key` after the top level's placed notes
        where these reach past its docID (rule 3); otherwise its docID keeps
        it last, and nothing is written."""
        db = self.connection
        if not is_number(doc_id) or not has_table(db, TREE_TABLE):
            return
        (placed,), = db.execute(PLACED_LAST_SQL, (TOP, 0, key.doc_key)).fetchall()
        if placed is not None and placed > doc_id:
            db.execute(PLACE_SQL, (key.doc_key, doc_id, TOP, None, placed + 1, 0))

    def save_order(self, keys):
        """Keeps the order of `keys` (a flat list, depth first, as a list
        without folders shows the tree) among the siblings of each folder;
        every note keeps its holder."""
        with self.store.write_transaction() as db:
            self.prepare()
            folders, rows = self._every_note()
            holder = {self._key(row[0], row[1]): row[3] for row in rows}
            wanted = collections.defaultdict(list)
            for key in keys:
                if key in holder:
                    wanted[holder[key]].append(key)
            for parent, members in wanted.items():
                listed = set(members)
                rest = [self._key(row[0], row[1]) for row in folders.get(parent, ())
                        if self._key(row[0], row[1]) not in listed]
                self._renumber(db, parent, members + rest)

    # ------------------------------------------------- changing: the parts

    def prepare(self):
        """The tree table, with the old flat order copied into it (rule 4)."""
        db = self.connection
        if has_table(db, TREE_TABLE):
            return
        other = taken_by(db, TREE_TABLE)
        if other:
            raise name_taken_error(TREE_TABLE, other, "the tree of notes")
        legacy = has_table(db, LEGACY_ORDER_TABLE)
        db.execute(CREATE_TREE_SQL)
        db.execute(CREATE_TREE_INDEX_SQL)
        if legacy:
            db.execute(COPY_LEGACY_SQL)

    def note_doc_id(self, db, key):
        """The docID of note `key` (found again where another program
        renumbered it), as a list: empty when the note is gone."""
        found = self.store.keys.locate(db, key)
        if found is None:
            return []
        keys = self.store.keys
        return [row[0] for row in db.execute(NOTE_DOC_ID_SQL.format(where=keys.where),
                                             keys.params(found)).fetchall()]

    def doc_id_of(self, key):
        """The docID of note `key`; StoreError when it is gone or has none."""
        rows = self.note_doc_id(self.connection, key)
        if not rows:
            raise StoreError("the note no longer exists", "missing")
        if rows[0] is None:
            raise StoreError("the note has no docID, so it cannot be moved, pinned or hold"
                             " other notes", "other")
        return rows[0]

    def first_note(self, doc_key):
        """(NoteKey, docID) of the first note whose identity is `doc_key`."""
        value = decode_doc_key(doc_key)
        rows = []
        if value is not None:
            rows = self.connection.execute(self._sql(DOC_ID_BY_VALUE_SQL),
                                           (value, doc_key)).fetchall()
        if not rows:
            rows = self.connection.execute(self._sql(DOC_ID_BY_KEY_SQL), (doc_key,)).fetchall()
        if not rows:
            raise StoreError("the note to move into no longer exists", "missing")
        return self._key(rows[0][0], doc_key)

    def _parent_checked(self, key):
        self.doc_id_of(key)
        return self.parent_of(key)

    def _neighbour(self, key, parent, step, leaving=None):
        """The note after (step +1) or before (-1) `key` in the user's order
        of `parent`, not counting `leaving`; None past the end."""
        if parent == TOP and self.pages_quickly():
            return self._top_neighbour(key, step, leaving)
        order = [row.key for row in self.children(parent) if row.key != leaving]
        if key not in order:
            return None
        at = order.index(key) + step
        return order[at] if 0 <= at < len(order) else None

    def _top_neighbour(self, key, step, leaving):
        """_neighbour at the top level, reading only near `key`: the pinned
        notes first (few), then the others from key's order key on."""
        pinned = [self._tree_row(row).key for row in self._read(TOP_PINNED_SQL + ORDER_BY, (TOP,))
                  if self._tree_row(row).key != leaving]
        start = (float("-inf"), -1) if step > 0 else (float("inf"), 2 ** 63 - 1)
        if key in pinned:
            at = pinned.index(key) + step
            if 0 <= at < len(pinned):
                return pinned[at]
            if step < 0:
                return None
        else:
            value, _ = self._order_key(key, TOP)
            start = (value, key.rowid)
        for row in self._top_run(start, 2, step > 0):
            found = self._tree_row(row).key
            if found != leaving:
                return found
        return pinned[-1] if step < 0 and key not in pinned and pinned else None

    def _move(self, key, parent, before):
        db = self.connection
        doc_id = self.doc_id_of(key)
        parent_doc_id = None
        if parent != TOP:
            holder = self.first_note(parent)
            parent_doc_id = self.doc_id_of(holder)
            inside = parent == key.doc_key or (has_table(db, TREE_TABLE) and db.execute(
                IS_INSIDE_SQL, (parent, key.doc_key)).fetchall())
            if inside:
                raise StoreError("a note cannot be moved into itself or into a note it holds",
                                 "other")
        if before is not None and self.parent_of(before) != parent:
            raise StoreError("the note to put it before is in another folder", "other")
        if before is not None and before.doc_key == key.doc_key:
            before = self._neighbour(before, parent, +1, leaving=before)
        self.prepare()
        current = db.execute(ROW_SQL, (key.doc_key,)).fetchall()
        pinned = current[0][2] if current else 0
        position = self._position_before(parent, pinned, key, before)
        if position is not None:
            db.execute(PLACE_SQL, (key.doc_key, doc_id, parent, parent_doc_id, position, pinned))
            return
        order = [row.key for row in self.children(parent) if row.key.doc_key != key.doc_key]
        order.insert(order.index(before) if before in order else len(order), key)
        self._renumber(db, parent, order)

    def _order_key(self, key, parent):
        """The order key and pin of `key` in `parent` (rule 3)."""
        rows = []
        if has_table(self.connection, TREE_TABLE):
            rows = self.connection.execute(ROW_SQL, (key.doc_key,)).fetchall()
        if rows and rows[0][0] == parent:
            return rows[0][1], rows[0][2]
        return self.doc_id_of(key), 0

    def _last_key(self, parent, pinned, leaving):
        """The highest order key in one pin group of `parent`."""
        db = self.connection
        (placed,), = db.execute(PLACED_LAST_SQL, (parent, pinned, leaving.doc_key)).fetchall()
        keys = [] if placed is None else [placed]
        if parent == TOP and not pinned:
            keys += [row[0] for row in db.execute(HIGHEST_NUMBER_SQL).fetchall()]
        return max(keys) if keys else 0

    def _position_before(self, parent, pinned, key, before):
        """A position that puts `key` right before `before` in `parent`
        (last in its pin group when before is None), or None when the
        folder must be numbered afresh (rule 3)."""
        db = self.connection
        if before is None:
            return self._last_key(parent, pinned, key) + 1
        value, group = self._order_key(before, parent)
        if not is_number(value):
            return None
        (placed,), = db.execute(PLACED_BELOW_SQL, (parent, group, value, key.doc_key)).fetchall()
        below = [] if placed is None else [placed]
        if parent == TOP and not group:
            below += [row[0] for row in db.execute(UNPLACED_BELOW_SQL, (value,)).fetchall()]
        lower = max(below) if below else value - 2
        middle = (lower + value) / 2
        return middle if lower < middle < value else None

    def _renumber(self, db, parent, order):
        """Places every note of `order` (all of `parent`'s) in that order.
        At the top level the numbers end at the highest docID, so that new
        notes still come last."""
        parent_doc_id = None if parent == TOP else self.doc_id_of(self.first_note(parent))
        end = len(order)
        if parent == TOP:
            end = max([end] + [row[0] for row in db.execute(HIGHEST_NUMBER_SQL).fetchall()])
        for number, note in enumerate(order, start=end - len(order) + 1):
            rows = self.note_doc_id(db, note)
            if not rows or rows[0] is None:
                continue
            place = db.execute(ROW_SQL, (note.doc_key,)).fetchall()
            pinned = place[0][2] if place and place[0][0] == parent else 0
            db.execute(PLACE_SQL, (note.doc_key, rows[0], parent, parent_doc_id, number,
                                   pinned))
