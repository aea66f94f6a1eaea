# SPDX-License-Identifier: GPL-3.0-or-later
"""What every module of the store reads a row with: a value as text, a
table's presence, a quoted name, a note as listed and a body as read, and
the token that tells one stored body from another.

Imports nothing of the store but its errors, so that any module may use it.
"""

import collections
import hashlib
import os

from .errors import StoreError

TABLE_EXISTS_SQL = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"
OTHER_OBJECT_SQL = (
    "SELECT type FROM sqlite_master WHERE type != 'table' AND name = ? COLLATE NOCASE LIMIT 1"
)

NoteRow = collections.namedtuple("NoteRow", "key title")
# A body as read.  kind is "text" (text holds it; stored as text, or as a
# blob that holds text), "null", "blob" (binary data), "integer", "real",
# or "undecodable" (text that is not valid UTF-8); token tells one stored
# value from another, whatever its kind, and says how it is stored; key is
# the note's key as it was found (another than the one asked for after a
# renumbering).
NoteBody = collections.namedtuple("NoteBody", "kind text token title key")


def as_text(value, fallback=""):
    """A value from the database as text, whatever the type it was stored with."""
    if value is None:
        return fallback
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return str(value)


def text_of_blob(value):
    """A blob's bytes as text when they are text (UTF-8 without NUL bytes,
    as another program may store a note's text), else None: a blob that is
    binary data stays what it is."""
    if b"\x00" in value:
        return None
    try:
        return value.decode("utf-8")
    except UnicodeDecodeError:
        return None


def has_table(connection, name):
    """True when the database has a table `name` (one of Tessary's own)."""
    return bool(connection.execute(TABLE_EXISTS_SQL, (name,)).fetchall())


def taken_by(connection, name):
    """What else than a table has the name `name` of one of Tessary's own
    tables ("view", "index", "trigger"), or None.  Another program may
    have made one: what needs the table then does without it, or says why
    it cannot be done, instead of failing every change."""
    rows = connection.execute(OTHER_OBJECT_SQL, (name,)).fetchall()
    if not rows:
        return None
    kind = rows[0][0]  # bytes on the store's connections (text_factory)
    return kind.decode("ascii", "replace") if isinstance(kind, bytes) else kind


def name_taken_error(name, kind, purpose):
    """The StoreError for a change that needs the table `name`, whose name
    a `kind` (a view...) of another program has."""
    return StoreError(f"the database has a {kind} named {name}, the name of the table in"
                      f" which Tessary keeps {purpose}; rename the {kind} so that Tessary can"
                      " make its table", "other")


def quote_identifier(name):
    return '"' + name.replace('"', '""') + '"'


def shown_path(path):
    """`path` as text for the screen, bytes that do not decode shown as U+FFFD."""
    return os.fsencode(path).decode("utf-8", "replace")


URI_SAFE = frozenset(b"/-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")


def file_uri(path):
    """`path` as an SQLite file: URI.  Every other byte is percent-encoded,
    so that "?", "#" and "%" in a name stay part of it."""
    raw = os.fsencode(os.path.abspath(path))
    return "file:" + "".join(chr(b) if b in URI_SAFE else f"%{b:02X}" for b in raw)


def token_of(kind, value):
    """What tells one stored body from another: its storage class and its
    value, compared exactly."""
    return kind, value if isinstance(value, bytes) else repr(value)


def token_of_text(text):
    return token_of("text", text.encode("utf-8", "surrogatepass"))


def token_digest(token):
    """A short stand-in for a token, for files that keep it."""
    kind, value = token
    if isinstance(value, bytes):
        return kind, hashlib.sha256(value).hexdigest()
    return kind, value


def body_of_row(key, kind, value, name):
    """The NoteBody of a row read as (typeof(docData), docData, docDisplayName)."""
    kind = kind.decode("ascii")
    token = token_of(kind, value)
    title = as_text(name, "(untitled)")
    if kind == "blob":
        text = text_of_blob(value)
        if text is not None:
            return NoteBody("text", text, token, title, key)
    if kind != "text":
        return NoteBody(kind, "", token, title, key)
    try:
        return NoteBody("text", value.decode("utf-8"), token, title, key)
    except UnicodeDecodeError:
        return NoteBody("undecodable", "", token, title, key)
