# SPDX-License-Identifier: GPL-3.0-or-later
"""Links between notes, by identity.

A link to a note is an ordinary hyperlink whose address names the note by
its identity (quote(docID), see keys), percent-encoded:

    <a href="tessary://note/42">Meeting notes</a>
    <a href="tessary://note/%27ab%20c%27">...</a>     (docID 'ab c')

Other readers of the database see an ordinary link; renaming the note or
moving it in the tree never changes its docID, so the link keeps working.
A link names nothing once its note is deleted for good, and whatever note
holds that docID afterwards (a note restored from the trash while another
had taken its docID gets a new one).
"""

import collections
import html
import re
import sqlite3
import urllib.parse

from .keys import NO_IDENTITY, decode_doc_key
from .errors import StoreError
from .rows import as_text

NOTE_LINK_PREFIX = "tessary://note/"
# Every byte but these is percent-encoded.
SAFE = "-._~"

# Where a link leads.  kind: "note" (key and title of the note), "trash" (the
# note is in the trash: trash_id and title), "missing" (deleted for good, or
# never there), "other" (not a link to a note: a web address, say).
LinkTarget = collections.namedtuple("LinkTarget", "kind key trash_id title", defaults=(None,) * 3)

ANCHOR_HREF = re.compile(
    r"""<a\b[^>]*?\shref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))""", re.IGNORECASE)

# {number}: the row's number ("rowid", or NULL without rowids: keys.RowKeys).
NOTE_BY_VALUE_SQL = (
    "SELECT {number}, docDisplayName FROM DocObj WHERE docID = ? AND CAST(quote(docID) AS BLOB) = ?"
    " ORDER BY {number} LIMIT 1"
)
NOTE_BY_KEY_SQL = (
    "SELECT {number}, docDisplayName FROM DocObj WHERE CAST(quote(docID) AS BLOB) = ?"
    " ORDER BY {number} LIMIT 1"
)
TRASH_BY_KEY_SQL = (
    "SELECT trashID, docDisplayName FROM TessaryTrash WHERE CAST(quote(docID) AS BLOB) = ?"
    " ORDER BY trashID DESC LIMIT 1"
)
TRASH_HAS_DOC_ID_SQL = (
    "SELECT 1 FROM pragma_table_info('TessaryTrash') WHERE name = 'docID' COLLATE NOCASE"
)


def note_href(doc_key):
    """The address of a link to the note `doc_key`.  A note whose docID is
    NULL has no lasting identity: StoreError."""
    if not doc_key or doc_key == NO_IDENTITY:
        raise StoreError("this note has no docID, so a link cannot name it", "other")
    return NOTE_LINK_PREFIX + urllib.parse.quote_from_bytes(doc_key, safe=SAFE)


def doc_key_of_href(href):
    """The identity a link's address names, or None when it is no link to
    a note.  Takes the address as written in HTML, or as a toolkit gives
    it back (with or without its percent-encoding)."""
    href = href.strip()
    if href[:len(NOTE_LINK_PREFIX)].lower() != NOTE_LINK_PREFIX:
        return None
    doc_key = urllib.parse.unquote_to_bytes(href[len(NOTE_LINK_PREFIX):])
    return doc_key if doc_key and doc_key != NO_IDENTITY else None


def linked_doc_keys(body):
    """The notes that the HTML `body` links to, each once, in order."""
    found = []
    for match in ANCHOR_HREF.finditer(body):
        href = html.unescape(next(part for part in match.groups() if part is not None))
        doc_key = doc_key_of_href(href)
        if doc_key is not None and doc_key not in found:
            found.append(doc_key)
    return found


def resolve_link(store, href):
    """Where the link `href` leads in `store` (a NoteStore): a LinkTarget.
    Raises StoreError when the database cannot be read now."""
    doc_key = doc_key_of_href(href)
    if doc_key is None:
        return LinkTarget("other")
    db = store.connection
    number = "rowid" if store.keys.by_rowid else "NULL"
    try:
        value = decode_doc_key(doc_key)
        if value is not None:
            rows = db.execute(NOTE_BY_VALUE_SQL.format(number=number), (value, doc_key)).fetchall()
        else:
            # A docID of no plain type: found by its quote(), reading every row.
            rows = db.execute(NOTE_BY_KEY_SQL.format(number=number), (doc_key,)).fetchall()
        if rows:
            row_number, name = rows[0]
            return LinkTarget("note", key=store.keys.key(row_number, doc_key),
                              title=as_text(name, "(untitled)"))
        if db.execute(TRASH_HAS_DOC_ID_SQL).fetchall():
            rows = db.execute(TRASH_BY_KEY_SQL, (doc_key,)).fetchall()
            if rows:
                trash_id, name = rows[0]
                return LinkTarget("trash", trash_id=trash_id, title=as_text(name, "(untitled)"))
    except sqlite3.Error as error:
        raise store.error_of(error) from error
    return LinkTarget("missing")
