# SPDX-License-Identifier: GPL-3.0-or-later
"""The bytes of the files attached to notes (text.attachments), inside
the database, each kept once whichever notes name it.

TessaryAttachment (sha256 PRIMARY KEY, size, data)
    the file's SHA-256 (hexadecimal), its size in bytes and its bytes.
    Made with the first attachment.  A row is never deleted: a note, a
    version in its history, the trash or a backup may name it."""

import hashlib
import sqlite3

from ..text.attachments import PREFIX, hrefs_in
from .times import has_table

ATTACHMENT_TABLE = "TessaryAttachment"
# SQLite keeps no value of more than 1 GB: no file larger than this is taken.
LARGEST_ATTACHMENT = 500_000_000
CREATE_SQL = (
    f"CREATE TABLE IF NOT EXISTS {ATTACHMENT_TABLE} (sha256 TEXT PRIMARY KEY,"
    " size INTEGER NOT NULL, data BLOB NOT NULL)"
)
PUT_SQL = f"INSERT OR IGNORE INTO {ATTACHMENT_TABLE} (sha256, size, data) VALUES (?, ?, ?)"
DATA_SQL = f"SELECT data FROM {ATTACHMENT_TABLE} WHERE sha256 = ?"
COUNT_SQL = f"SELECT count(*), coalesce(sum(size), 0) FROM {ATTACHMENT_TABLE}"
# The texts of the notes that name an attachment (found as bytes, so that
# a text of any encoding is looked through without being decoded).
NAMING_BODIES_SQL = ("SELECT docData FROM DocObj WHERE instr(CAST(docData AS BLOB),"
                     " CAST(? AS BLOB)) > 0")
KEPT_SQL = f"SELECT sha256 FROM {ATTACHMENT_TABLE}"


def sha256_of(data):
    return hashlib.sha256(data).hexdigest()


def put_attachment(store, data):
    """Keeps `data` (bytes, or any bytes-like object: not copied); its
    SHA-256.  The same bytes again are not stored again."""
    if not isinstance(data, (bytes, bytearray, memoryview)):
        data = bytes(data)
    digest = sha256_of(data)
    with store.write_transaction() as db:
        db.execute(CREATE_SQL)
        db.execute(PUT_SQL, (digest, len(data), data))
    return digest


def attachment_data(store, sha256):
    """The bytes kept under `sha256`, or None where there are none."""
    if not has_table(store.connection, ATTACHMENT_TABLE):
        return None
    try:
        rows = store.connection.execute(DATA_SQL, (sha256,)).fetchall()
    except sqlite3.Error as error:
        raise store.error_of(error) from error
    return bytes(rows[0][0]) if rows else None


def attachments_kept(store):
    """(how many files, their bytes in all)."""
    if not has_table(store.connection, ATTACHMENT_TABLE):
        return 0, 0
    try:
        return tuple(store.connection.execute(COUNT_SQL).fetchone())
    except sqlite3.Error as error:
        raise store.error_of(error) from error


def attachments_named(store):
    """{sha256: the file's name in the first link found} of every
    attachment that a note (in DocObj, not the trash) links to."""
    named = {}
    try:
        for (body,) in store.connection.execute(NAMING_BODIES_SQL, (PREFIX,)):
            if isinstance(body, bytes):
                body = body.decode("utf-8", "replace")
            for _, sha256, name in hrefs_in(body):
                named.setdefault(sha256, name)
    except sqlite3.Error as error:
        raise store.error_of(error) from error
    return named


def kept_attachment_digests(store):
    """The SHA-256 of every file kept."""
    if not has_table(store.connection, ATTACHMENT_TABLE):
        return set()
    try:
        rows = store.connection.execute(KEPT_SQL).fetchall()
    except sqlite3.Error as error:
        raise store.error_of(error) from error
    # (The store's connection gives text as bytes.)
    return {sha256.decode("ascii", "replace") if isinstance(sha256, bytes) else sha256
            for (sha256,) in rows}
