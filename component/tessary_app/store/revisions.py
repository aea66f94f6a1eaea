# SPDX-License-Identifier: GPL-3.0-or-later
"""Earlier versions of the notes (revisions), in the notes database.

Two tables of Tessary's own, made when the first revision is kept, so that
DocObj and its readers see nothing new:

TessaryRevisionText (textID INTEGER PRIMARY KEY, digest UNIQUE, kind, length, baseID,
                     depth, data)
    each distinct version once, whatever note it was kept for: `digest` is
    the SHA-256 of the storage class and the value (its first 16 bytes), `kind` the storage
    class (text, blob, integer, real, null), `length` the value's bytes.
    `data` is the value compressed whole when baseID is NULL (depth 0),
    otherwise the differences from the text baseID (depth: one more than
    its).  Chains are short (see MAX_DEPTH), so any version is read with a
    few decompressions; a text stays as long as a revision or another
    text needs it.
TessaryRevision (revisionID INTEGER PRIMARY KEY, docID, docKey, noteRow, trashID, title,
                 keptAt, reason, textID)
    one row a kept version: the note it belongs to, by its docID (`docKey`
    is quote(docID), as the store's NoteKey has it: a docID survives a
    VACUUM, a rowid may not) and its rowid at the time (which tells notes
    apart that share a docID); `trashID` while the note is in the trash;
    the note's title then; when (whole seconds since the epoch) and why (a
    code of REASONS).

Every function here works inside the caller's transaction on its
connection, and lets SQLite's errors through for the caller to map.
"""

import hashlib
import time
import zlib

from . import version_text
from .rows import taken_by

TEXT_TABLE = "TessaryRevisionText"
REVISION_TABLE = "TessaryRevision"

# Why a version was kept: the code stored, and what the history shows.
REASONS = {
    "before-editing": "before editing",
    "while-editing": "while editing",
    "after-editing": "after editing",
    "before-delete": "before delete",
    "before-rename": "before rename",
    "before-restore": "before restore",
    "before-conflict": "before conflict resolution",
    "before-replace": "before replace in all notes",
    "replace-undone": "before a replace was undone",
    "replaced-by-other": "before another program changed it",
    "changed-by-other": "changed by another program",
    "before-sync": "before a change from another device",
}

HOUR = 3600
DAY = 24 * HOUR
# Thinning: every revision of the last day; then the newest of each hour
# for a week; then the newest of each day for 90 days.  Older ones go, but
# never a note's newest.
EVERY_REVISION_FOR = DAY
HOURLY_FOR = 7 * DAY
DAILY_FOR = 90 * DAY
# A version is kept as differences from the note's newest revision while
# they carry at most this share of its bytes, and the chain of differences
# down to a version kept whole is at most MAX_DEPTH long (SHORT_DEPTH for
# notes over LONG_NOTE bytes, whose every step costs more); otherwise it is
# kept whole.
LARGEST_DIFFERENCE = 0.5
MAX_DEPTH = 8
SHORT_DEPTH = 2
LONG_NOTE = 1 << 20

# Read at call time, so that a benchmark or a test can run the clock.
CLOCK = time.time

CREATE_SQL = (
    f"CREATE TABLE IF NOT EXISTS {TEXT_TABLE} (textID INTEGER PRIMARY KEY,"
    " digest BLOB NOT NULL UNIQUE, kind TEXT NOT NULL, length INTEGER NOT NULL,"
    " baseID INTEGER, depth INTEGER NOT NULL, data BLOB NOT NULL)",
    f"CREATE INDEX IF NOT EXISTS {TEXT_TABLE}ByBase ON {TEXT_TABLE} (baseID)"
    " WHERE baseID IS NOT NULL",
    f"CREATE TABLE IF NOT EXISTS {REVISION_TABLE} (revisionID INTEGER PRIMARY KEY, docID,"
    " docKey BLOB NOT NULL, noteRow INTEGER, trashID INTEGER, title, keptAt INTEGER NOT NULL,"
    " reason TEXT NOT NULL, textID INTEGER NOT NULL)",
    f"CREATE INDEX IF NOT EXISTS {REVISION_TABLE}ByNote ON {REVISION_TABLE} (docKey, keptAt)",
    f"CREATE INDEX IF NOT EXISTS {REVISION_TABLE}ByText ON {REVISION_TABLE} (textID)",
    f"CREATE INDEX IF NOT EXISTS {REVISION_TABLE}ByTrash ON {REVISION_TABLE} (trashID)"
    " WHERE trashID IS NOT NULL",
)
TABLES_SQL = (
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (?, ?) COLLATE NOCASE"
)
INTEGER_KEY_SQL = (
    "SELECT count(*) = 1 AND max(lower(name)) = 'docid' AND max(upper(type)) = 'INTEGER'"
    " FROM pragma_table_info('DocObj') WHERE pk > 0"
)
SHARED_KEY_SQL = (
    "SELECT count(*) FROM (SELECT 1 FROM DocObj WHERE CAST(quote(docID) AS BLOB) = ? LIMIT 2)"
)
# {where}: the condition that names one note, with the parameters :row
# and :key (keys.RowKeys.named_where and named()).
TITLE_SQL = "SELECT docDisplayName FROM DocObj WHERE {where}"
CURRENT_SQL = "SELECT typeof(docData), docData FROM DocObj WHERE {where}"
TEXT_OF_DIGEST_SQL = f"SELECT textID FROM {TEXT_TABLE} WHERE digest = ?"
TEXT_SQL = f"SELECT kind, digest, baseID, depth, data FROM {TEXT_TABLE} WHERE textID = ?"
INSERT_TEXT_SQL = (
    f"INSERT INTO {TEXT_TABLE} (digest, kind, length, baseID, depth, data)"
    " VALUES (?, ?, ?, ?, ?, ?)"
)
# The note's docID and title are taken from the note where it still is.
INSERT_REVISION_SQL = (
    f"INSERT INTO {REVISION_TABLE} (docID, docKey, noteRow, title, keptAt, reason, textID)"
    " VALUES ((SELECT docID FROM DocObj WHERE {where}), :key, :row,"
    " coalesce(:title, (SELECT docDisplayName FROM DocObj WHERE {where})),"
    " :when, :reason, :text)"
)
REVISION_COLUMNS = (
    "r.revisionID, r.keptAt, r.reason, r.title, t.length, t.digest, r.textID, t.depth"
)
NOTE_REVISIONS_SQL = (
    f"SELECT {REVISION_COLUMNS} FROM {REVISION_TABLE} AS r JOIN {TEXT_TABLE} AS t USING (textID)"
    " WHERE r.docKey = :key AND r.trashID IS NULL AND (:row IS NULL OR r.noteRow = :row)"
    " ORDER BY r.keptAt DESC, r.revisionID DESC"
)
TRASH_REVISIONS_SQL = (
    f"SELECT {REVISION_COLUMNS} FROM {REVISION_TABLE} AS r JOIN {TEXT_TABLE} AS t USING (textID)"
    " WHERE r.trashID = ? ORDER BY r.keptAt DESC, r.revisionID DESC"
)
REVISION_SQL = (
    f"SELECT {REVISION_COLUMNS} FROM {REVISION_TABLE} AS r JOIN {TEXT_TABLE} AS t USING (textID)"
    " WHERE r.revisionID = ?"
)
NOTE_GROUP = "docKey = :key AND trashID IS NULL AND (:row IS NULL OR noteRow = :row)"
TO_TRASH_SQL = f"UPDATE {REVISION_TABLE} SET trashID = :trash WHERE {NOTE_GROUP}"
# The note is `where` now; FOLLOW_SQL's revisions are those of the group
# :old_key, :old_row (see NOTE_GROUP).
FROM_TRASH_SQL = (
    f"UPDATE {REVISION_TABLE} SET trashID = NULL, docKey = :key, noteRow = :row,"
    " docID = (SELECT docID FROM DocObj WHERE {where}) WHERE trashID = :trash"
)
FOLLOW_SQL = (
    f"UPDATE {REVISION_TABLE} SET docKey = :key, noteRow = :row,"
    " docID = (SELECT docID FROM DocObj WHERE {where})"
    " WHERE docKey = :old_key AND trashID IS NULL AND (:old_row IS NULL OR noteRow = :old_row)"
)
ALL_FOR_THINNING_SQL = (
    f"SELECT revisionID, keptAt, textID, docKey, trashID FROM {REVISION_TABLE}"
    " ORDER BY docKey, trashID, keptAt DESC, revisionID DESC"
)
NOTE_FOR_THINNING_SQL = (
    f"SELECT revisionID, keptAt, textID FROM {REVISION_TABLE} WHERE {NOTE_GROUP}"
    " ORDER BY keptAt DESC, revisionID DESC"
)
TRASHED_TEXTS_SQL = f"SELECT DISTINCT textID FROM {REVISION_TABLE} WHERE trashID {{}}"
DELETE_TRASHED_SQL = f"DELETE FROM {REVISION_TABLE} WHERE trashID {{}}"
DELETE_REVISION_SQL = f"DELETE FROM {REVISION_TABLE} WHERE revisionID = ?"
REVISION_OF_TEXT_SQL = f"SELECT 1 FROM {REVISION_TABLE} WHERE textID = ? LIMIT 1"
CHILDREN_SQL = f"SELECT textID FROM {TEXT_TABLE} WHERE baseID = ?"
REBASE_SQL = f"UPDATE {TEXT_TABLE} SET baseID = ?, depth = ?, data = ? WHERE textID = ?"
TEXT_BASE_SQL = f"SELECT baseID, depth FROM {TEXT_TABLE} WHERE textID = ?"
DELETE_TEXT_SQL = f"DELETE FROM {TEXT_TABLE} WHERE textID = ?"


def has_tables(db):
    return db.execute(TABLES_SQL, (TEXT_TABLE, REVISION_TABLE)).fetchone()[0] == 2


def prepare(db):
    for statement in CREATE_SQL:
        db.execute(statement)


def digest_of(kind, value):
    return hashlib.sha256(kind.encode("ascii") + b"\0" + value).digest()[:16]


def value_of(stored):
    """A body as read with text as bytes: its value as bytes, whatever its
    storage class (numbers as their text, NULL as nothing)."""
    if stored is None:
        return b""
    if isinstance(stored, bytes):
        return stored
    return repr(stored).encode("ascii")


def stored_value(kind, value):
    """The parameter that stores `value` back with the storage class
    `kind`; text that is not valid UTF-8 is given as bytes, for
    CAST(? AS TEXT) to keep them (see STORED_VALUE_SQL)."""
    if kind == "null":
        return None
    if kind == "integer":
        return int(value)
    if kind == "real":
        return float(value)
    if kind == "text":
        try:
            return value.decode("utf-8")
        except UnicodeDecodeError:
            return value
    return value


STORED_VALUE_SQL = "CASE WHEN :kind = 'text' THEN CAST(:value AS TEXT) ELSE :value END"


def note_group(db, key):
    """The parameters that select `key`'s revisions: by docID alone, or with
    the rowid too where other notes have the same docID (or it is NULL)."""
    shared = key.doc_key == b"NULL" or (
        not db.execute(INTEGER_KEY_SQL).fetchone()[0]
        and db.execute(SHARED_KEY_SQL, (key.doc_key,)).fetchone()[0] > 1)
    return {"key": key.doc_key, "row": key.rowid if shared else None}


# ------------------------------------------------------------- keeping

def keep_current(db, keys, key, reason, now=None):
    """Keeps the note's stored body as a revision; its id, or None when
    nothing new was kept (the note is gone, or its newest revision holds the
    same body and title).  keys is the store's keys.RowKeys, and `key` the
    note's key as it is now (RowKeys.locate)."""
    row = db.execute(CURRENT_SQL.format(where=keys.named_where), keys.named(key)).fetchone()
    if row is None:
        return None
    return keep_value(db, keys, key, row[0].decode("ascii"), value_of(row[1]), None, reason,
                      now)


def keep_value(db, keys, key, kind, value, title, reason, now=None):
    """Keeps `value` (bytes; see value_of) of the storage class `kind` as a
    revision of the note `key`, titled `title` (None: the note's title now).
    Its id, or None when the note's newest revision, kept in the same hour,
    is the same (body and title).  One kept in an earlier hour is not
    enough: thinning may drop it for an older one of its hour."""
    now = int(CLOCK() if now is None else now)
    if taken_by(db, TEXT_TABLE) or taken_by(db, REVISION_TABLE):
        return None  # another program's view has the name: no history here
    prepare(db)
    group = note_group(db, key)
    digest = digest_of(kind, value)
    newest = db.execute(NOTE_REVISIONS_SQL + " LIMIT 1", group).fetchone()
    shown_title = title
    if title is None:
        found = db.execute(TITLE_SQL.format(where=keys.named_where), keys.named(key)).fetchone()
        shown_title = found[0] if found else None
    if newest is not None and newest[5] == digest and int(newest[1] // HOUR) == int(
            now // HOUR) and _as_text(newest[3]) == _as_text(shown_title):
        return None
    found = db.execute(TEXT_OF_DIGEST_SQL, (digest,)).fetchone()
    if found is not None:
        text_id = found[0]
        _repair_if_damaged(db, text_id, value)
    else:
        text_id = _insert_text(db, kind, value, digest, newest)
    cursor = db.execute(INSERT_REVISION_SQL.format(where=keys.named_where), {
        **keys.named(key), "title": title, "when": now, "reason": reason, "text": text_id})
    _thin_note(db, group, now)
    return cursor.lastrowid


def _repair_if_damaged(db, text_id, value):
    """A kept text that no longer gives back its version is stored again,
    whole, from the same version kept once more: the texts kept against it
    stay right, since its version is the same."""
    try:
        load_text(db, text_id)
    except ValueError:
        db.execute(REBASE_SQL, (None, 0, version_text.compress(value), text_id))


def _as_text(title):
    return title.decode("utf-8", "replace") if isinstance(title, bytes) else title


def _insert_text(db, kind, value, digest, newest):
    """Stores a new text, as differences from the text of the note's newest
    revision `newest` where that is small and the chain stays short."""
    longest = SHORT_DEPTH if len(value) > LONG_NOTE else MAX_DEPTH
    if newest is not None and value and newest[7] < longest:
        base_id = newest[6]
        try:
            base = load_text(db, base_id)[1]
        except ValueError:
            base = None  # a damaged version is no base: this one is kept whole
        steps, carried = version_text.difference(base, value) if base is not None else (
            b"", len(value))
        if base is not None and carried <= LARGEST_DIFFERENCE * len(value):
            return db.execute(INSERT_TEXT_SQL, (digest, kind, len(value), base_id,
                                                newest[7] + 1, steps)).lastrowid
    return db.execute(INSERT_TEXT_SQL, (digest, kind, len(value), None, 0,
                                        version_text.compress(value))).lastrowid


def load_text(db, text_id):
    """(kind, value) of a kept text; ValueError when what is stored does
    not give back the version that was kept."""
    row = db.execute(TEXT_SQL, (text_id,)).fetchone()
    if row is None:
        raise ValueError("the kept version is missing")
    kind, digest = row[0], row[1]
    kind = kind.decode("ascii") if isinstance(kind, bytes) else kind
    steps = []
    try:
        while row[2] is not None:
            if len(steps) > MAX_DEPTH:
                raise ValueError("its chain of differences is too long")
            steps.append(row[4])
            row = db.execute(TEXT_SQL, (row[2],)).fetchone()
            if row is None:
                raise ValueError("a version it was kept against is missing")
        value = version_text.decompress(row[4])
        for data in reversed(steps):
            value = version_text.apply_difference(value, data)
    except (IndexError, ValueError, zlib.error) as error:
        raise ValueError(f"the kept version cannot be read ({error})") from None
    if digest_of(kind, value) != digest:
        raise ValueError("the kept version is damaged")
    return kind, value


# --------------------------------------------------- notes that move

def to_trash(db, keys, key, trash_id):
    """The note goes into the trash as `trash_id`: its history goes with it."""
    if has_tables(db):
        db.execute(TO_TRASH_SQL, {**note_group(db, key), "trash": trash_id})


def from_trash(db, keys, trash_id, key):
    """The note `trash_id` came back as `key`, perhaps under a new docID."""
    if has_tables(db):
        db.execute(FROM_TRASH_SQL.format(where=keys.named_where),
                   {**keys.named(key), "trash": trash_id})


def follow(db, keys, old_key, new_key):
    """The note `old_key` lives on as `new_key` (it was made again)."""
    if has_tables(db):
        old = note_group(db, old_key)
        db.execute(FOLLOW_SQL.format(where=keys.named_where),
                   {**keys.named(new_key), "old_key": old["key"], "old_row": old["row"]})


def forget_trashed(db, trash_id=None):
    """The history of a note deleted for good (of every one, with None)."""
    if not has_tables(db):
        return
    condition, params = ("IS NOT NULL", ()) if trash_id is None else ("= ?", (trash_id,))
    texts = [text for (text,) in db.execute(TRASHED_TEXTS_SQL.format(condition), params)]
    db.execute(DELETE_TRASHED_SQL.format(condition), params)
    _drop_unused_texts(db, texts)


# ----------------------------------------------------------- thinning

def to_drop(kept, now):
    """The revisions that thinning drops, of one note's `kept` revisions:
    [(revision id, time kept)], newest first.

    Of each hour (then each day) the oldest revision stays: most are kept
    before a change, so the oldest holds the note as it was before that
    hour's (or day's) changes, and the newest state is in the note itself
    or in a later revision.  The newest revision always stays."""
    drop = []
    seen_hours, seen_days = set(), set()
    for position in range(len(kept) - 1, -1, -1):
        revision_id, when = kept[position]
        age = now - when
        hour = int(when // HOUR)
        day = time.localtime(when)[:3]
        oldest_of_hour = hour not in seen_hours
        oldest_of_day = day not in seen_days
        seen_hours.add(hour)
        seen_days.add(day)
        if position == 0 or age < EVERY_REVISION_FOR:
            continue
        if age < HOURLY_FOR:
            keep = oldest_of_hour
        elif age < DAILY_FOR:
            keep = oldest_of_day
        else:
            keep = False
        if not keep:
            drop.append(revision_id)
    return drop


def _drop(db, rows, now):
    """Thins one note's rows (revision id, time kept, text id), newest first."""
    dropped = set(to_drop([(row[0], row[1]) for row in rows], now))
    for revision_id in dropped:
        db.execute(DELETE_REVISION_SQL, (revision_id,))
    _drop_unused_texts(db, {row[2] for row in rows if row[0] in dropped})
    return len(dropped)


def _thin_note(db, group, now):
    _drop(db, db.execute(NOTE_FOR_THINNING_SQL, group).fetchall(), now)


def thin_all(db, now=None):
    """Thins the history of every note, the trash's too; how many revisions
    were dropped."""
    if not has_tables(db):
        return 0
    now = CLOCK() if now is None else now
    dropped = 0
    group, rows = None, []
    for row in db.execute(ALL_FOR_THINNING_SQL).fetchall():
        if row[3:] != group:
            dropped += _drop(db, rows, now)
            group, rows = row[3:], []
        rows.append(row[:3])
    return dropped + _drop(db, rows, now)


def _take_out_of_chain(db, base_id, depth, children):
    """Keeps `children` against `base_id` (at `depth`) instead of the text
    between, or whole where there is no base or the differences are large."""
    base = load_text(db, base_id)[1] if base_id is not None else None
    for child in children:
        value = load_text(db, child)[1]
        if base is not None:
            steps, carried = version_text.difference(base, value)
            if carried <= LARGEST_DIFFERENCE * len(value):
                db.execute(REBASE_SQL, (base_id, depth, steps, child))
                continue
        db.execute(REBASE_SQL, (None, 0, version_text.compress(value), child))


def _drop_unused_texts(db, text_ids):
    """Removes the texts of `text_ids` that no revision needs any more, and
    then their bases where those became unused.  A text kept as differences
    that other texts are kept against is taken out of their chain: they are
    kept against its base instead.  One kept whole stays while two or more
    are kept against it; the only one kept against it is kept whole
    instead."""
    pending = list(text_ids)
    while pending:
        text_id = pending.pop()
        if db.execute(REVISION_OF_TEXT_SQL, (text_id,)).fetchone():
            continue
        row = db.execute(TEXT_BASE_SQL, (text_id,)).fetchone()
        if row is None:
            continue
        base_id, depth = row
        children = [child for (child,) in db.execute(CHILDREN_SQL, (text_id,))]
        if len(children) > 1 and base_id is None:
            continue
        if children:
            try:
                _take_out_of_chain(db, base_id, depth, children)
            except ValueError:
                continue  # a damaged chain stays as it is: it is never made worse
        db.execute(DELETE_TEXT_SQL, (text_id,))
        if base_id is not None:
            pending.append(base_id)


# ------------------------------------------------------------ reading

def note_revisions(db, key):
    """Rows of REVISION_COLUMNS of the note's revisions, newest first."""
    if not has_tables(db):
        return []
    return db.execute(NOTE_REVISIONS_SQL, note_group(db, key)).fetchall()


def trash_revisions(db, trash_id):
    if not has_tables(db):
        return []
    return db.execute(TRASH_REVISIONS_SQL, (trash_id,)).fetchall()


def revision(db, revision_id):
    if not has_tables(db):
        return None
    return db.execute(REVISION_SQL, (revision_id,)).fetchone()
