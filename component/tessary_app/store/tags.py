# SPDX-License-Identifier: GPL-3.0-or-later
"""The tags of the notes (text.tags), as a table to look them up by.

TessaryTag (noteKey, tag)
    one row for each tag written in a note's text: the note named by its
    docID as SQL's quote() writes it (as every table of Tessary's does),
    and the tag in lower case.  Made when the first tag is found.

The notes' texts hold the tags; this table is only read from them, so it
can always be made again: after Tessary's own changes (tags.TagKeeper)
and after another program's, by a pass over every note (tags_of_chunk,
put_tags, forget_missing)."""

import sqlite3

from .keys import NO_IDENTITY
from .times import has_table
from ..text.tags import tags_in

TAG_TABLE = "TessaryTag"

CREATE_SQL = (
    f"CREATE TABLE IF NOT EXISTS {TAG_TABLE} (noteKey BLOB NOT NULL, tag TEXT NOT NULL,"
    " PRIMARY KEY (noteKey, tag))",
    f"CREATE INDEX IF NOT EXISTS {TAG_TABLE}ByTag ON {TAG_TABLE} (tag)",
)
TAGS_OF_SQL = f"SELECT tag FROM {TAG_TABLE} WHERE noteKey = ? ORDER BY tag"
FORGET_SQL = f"DELETE FROM {TAG_TABLE} WHERE noteKey = ?"
PUT_SQL = f"INSERT OR IGNORE INTO {TAG_TABLE} (noteKey, tag) VALUES (?, ?)"
# Only the notes there are: a row of a note deleted since counts for nothing.
LIVE = f"{TAG_TABLE} AS t JOIN DocObj AS d ON CAST(quote(d.docID) AS BLOB) = t.noteKey"
COUNTS_SQL = f"SELECT t.tag, count(DISTINCT t.noteKey) FROM {LIVE} GROUP BY t.tag ORDER BY t.tag"
BY_NOTE_SQL = f"SELECT t.noteKey, t.tag FROM {TAG_TABLE} AS t ORDER BY t.noteKey, t.tag"
TAGGED_SQL = f"SELECT DISTINCT t.noteKey FROM {LIVE} WHERE t.tag = ?"
FORGET_MISSING_SQL = (
    f"DELETE FROM {TAG_TABLE} WHERE noteKey NOT IN"
    " (SELECT CAST(quote(docID) AS BLOB) FROM DocObj)"
)
# A pass over the notes: the next `limit` notes past a rowid, or, in a
# table without rowids, past a docID's quote().
CHUNK_BY_ROWID_SQL = (
    "SELECT rowid, CAST(quote(docID) AS BLOB), CASE WHEN typeof(docData) = 'text'"
    " THEN substr(docData, 1, ?) END FROM DocObj WHERE rowid > ? ORDER BY rowid LIMIT ?"
)
CHUNK_BY_KEY_SQL = (
    "SELECT CAST(quote(docID) AS BLOB), CAST(quote(docID) AS BLOB), CASE WHEN"
    " typeof(docData) = 'text' THEN substr(docData, 1, ?) END FROM DocObj"
    " WHERE CAST(quote(docID) AS BLOB) > ? ORDER BY 1 LIMIT ?"
)
# Tags further into a note than this are not looked for (as the search).
TEXT_LIMIT = 1_000_000


def _run(store, sql, params=()):
    try:
        return store.connection.execute(sql, params).fetchall()
    except sqlite3.Error as error:
        raise store.error_of(error) from error


def _text(value):
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else (value or "")


def _has_tags(store):
    # Looking for the table reads the schema, which another program's
    # write can hold: busy, said as any other read of the store is.
    try:
        return has_table(store.connection, TAG_TABLE)
    except sqlite3.Error as error:
        raise store.error_of(error) from error


def stored_tags(store, doc_key):
    """The tags kept for the note `doc_key`."""
    if not _has_tags(store):
        return []
    return _kept(store, doc_key)


def _kept(store, doc_key):
    return [_text(tag) for tag, in _run(store, TAGS_OF_SQL, (doc_key,))]


def put_tags(store, found):
    """Keeps the tags of notes ({doc_key: [tag]}) in the table where they
    differ from those kept; the doc_keys changed.  Nothing is written to a
    database that cannot be; StoreError (busy, say) leaves it as it was."""
    # The table is looked for once a chunk, not once a note.
    kept = (lambda doc_key: _kept(store, doc_key)) if _has_tags(store) else (lambda _key: [])
    changed = {doc_key: tags for doc_key, tags in found.items()
               if doc_key != NO_IDENTITY and kept(doc_key) != sorted(tags)}
    if not changed or store.read_only:
        return []
    with store.write_transaction() as db:
        for statement in CREATE_SQL:
            db.execute(statement)
        for doc_key, tags in changed.items():
            db.execute(FORGET_SQL, (doc_key,))
            db.executemany(PUT_SQL, [(doc_key, tag) for tag in tags])
    return list(changed)


def tags_of_chunk(store, after, limit=50):
    """A pass's next notes: ({doc_key: their tags}, where the next chunk
    starts, or None at the end).  `after` is None at the start."""
    if store.keys.by_rowid:
        rows = _run(store, CHUNK_BY_ROWID_SQL,
                    (TEXT_LIMIT, -(1 << 63) if after is None else after, limit))
    else:
        rows = _run(store, CHUNK_BY_KEY_SQL, (TEXT_LIMIT, b"" if after is None else after, limit))
    found = {doc_key: tags_in(_text(body)) for _place, doc_key, body in rows}
    return found, (rows[-1][0] if len(rows) == limit else None)


def forget_missing(store):
    """Rows of notes that are no more go (at the end of a pass)."""
    if _has_tags(store) and not store.read_only:
        with store.write_transaction() as db:
            db.execute(FORGET_MISSING_SQL)


def tag_counts(store):
    """(tag, how many notes have it) of every tag, by tag."""
    if not _has_tags(store):
        return []
    return [(_text(tag), count) for tag, count in _run(store, COUNTS_SQL)]


def tags_by_note(store):
    """{doc_key: [tag, ...]} of every note kept with tags."""
    found = {}
    if _has_tags(store):
        for doc_key, tag in _run(store, BY_NOTE_SQL):
            found.setdefault(doc_key, []).append(_text(tag))
    return found


def tagged(store, tags):
    """The doc_keys of the notes that have every tag of `tags`."""
    if not _has_tags(store):
        return set()
    found = None
    for tag in tags:
        keys = {doc_key for doc_key, in _run(store, TAGGED_SQL, (tag,))}
        found = keys if found is None else found & keys
    return found or set()
