# SPDX-License-Identifier: GPL-3.0-or-later
"""A note's history, as the session and the history window use it: the
revisions of a note (or of a note in the trash), reading one, restoring one
into its note, copying one into a new note, keeping one on request, and
thinning them all.

The revisions themselves, and when the store keeps them by itself, are in
`revisions`; this is the part that a caller outside the store calls.  Every
call is one short transaction or one read, like the rest of the store.
"""

import collections
import sqlite3

from . import revisions, times
from .errors import StoreError, database_error
from .notes import PUT_BACK_BODY_SQL
from .rows import as_text, text_of_blob


class Revision(collections.namedtuple("Revision", "revision_id kept_at reason title length")):
    """One kept version: when (seconds since the epoch), why (a code of
    revisions.REASONS), the note's title then, and its size in bytes."""

    @property
    def reason_text(self):
        return revisions.REASONS.get(self.reason, self.reason)


# A kept version read back.  kind is as in notes.NoteBody ("text",
# "undecodable", "blob", ...); text is set for "text" only; value is the
# stored bytes.
RevisionBody = collections.namedtuple("RevisionBody", "revision kind text value")

INSERT_COPY_SQL = (
    "INSERT INTO DocObj (docID, docDisplayName, docData)"
    f" VALUES (:id, :title, {revisions.STORED_VALUE_SQL})"
)
# {where}: keys.RowKeys.named_where.


def _revision(row):
    revision_id, kept_at, reason, title, length = row[:5]
    return Revision(revision_id, kept_at, as_text(reason), as_text(title, "(untitled)"), length)


class NoteHistory:
    """The history of the notes of one open store (notes.NoteStore)."""

    def __init__(self, store):
        self.store = store

    def _read(self, function, *args):
        try:
            return function(self.store.connection, *args)
        except sqlite3.Error as error:
            raise database_error(error) from error

    # ------------------------------------------------------------- reading

    def versions(self, key):
        """The note's revisions (Revision), newest first."""
        key = self.store.find(key) or key
        return [_revision(row) for row in self._read(revisions.note_revisions, key)]

    def versions_in_trash(self, trash_id):
        """The revisions of a note in the trash, newest first."""
        return [_revision(row) for row in self._read(revisions.trash_revisions, trash_id)]

    def read(self, revision_id):
        """A RevisionBody, or None when the revision is no longer kept."""
        row = self._read(revisions.revision, revision_id)
        if row is None:
            return None
        kind, value = self._load(revision_id, row[6])
        if kind == "text":
            try:
                return RevisionBody(_revision(row), "text", value.decode("utf-8"), value)
            except UnicodeDecodeError:
                kind = "undecodable"
        if kind == "blob" and text_of_blob(value) is not None:
            return RevisionBody(_revision(row), "text", text_of_blob(value), value)
        return RevisionBody(_revision(row), kind, "", value)

    def _load(self, revision_id, text_id):
        try:
            return self._read(revisions.load_text, text_id)
        except ValueError as error:
            raise StoreError(f"version {revision_id} cannot be read: {error}") from None

    # ------------------------------------------------------------- keeping

    def keep(self, key, reason):
        """Keeps the note's stored body as a revision (reason: a code of
        revisions.REASONS); False when its newest revision is the same."""
        with self.store._write() as db:
            key = self.store.locate_or_fail(key)
            return revisions.keep_current(db, self.store.keys, key, reason) is not None

    def keep_version(self, key, token, title, reason):
        """Keeps a version the caller holds, by its token (notes.token_of),
        as a revision of the note `key`: the version the window showed when
        another program replaced it, say.  False when the token holds no
        value (a number, NULL, or a digest from a recovery file) or the
        newest revision is the same."""
        kind, value = token
        if not isinstance(value, bytes):
            return False
        with self.store._write() as db:
            key = self.store.locate_or_fail(key)
            return revisions.keep_value(db, self.store.keys, key, kind, value, title,
                                        reason) is not None

    def thin(self):
        """Thins every note's history (see revisions.to_drop); how many
        revisions were dropped."""
        with self.store._write() as db:
            return revisions.thin_all(db)

    # --------------------------------------------------------- restoring

    def _version_for_writing(self, db, revision_id):
        row = revisions.revision(db, revision_id)
        if row is None:
            raise StoreError("that version is no longer kept", "missing")
        return self._load(revision_id, row[6])

    def restore(self, key, revision_id):
        """Puts the revision back into the note `key`, after keeping the
        note's body as a revision ("before restore"), so that a restore can
        be taken back like any change.  The note as it is now (NoteBody)."""
        keys = self.store.keys
        with self.store._write() as db:
            kind, value = self._version_for_writing(db, revision_id)
            key = self.store.locate_or_fail(key)
            revisions.keep_current(db, keys, key, "before-restore")
            db.execute(PUT_BACK_BODY_SQL.format(where=keys.named_where), {
                "kind": kind, "value": revisions.stored_value(kind, value), **keys.named(key)})
            times.stamp_modified(db, key.doc_key)
        return self.store.read_body(key)

    def copy_to_new_note(self, revision_id, title):
        """A new note at the end of the list, titled `title`, holding the
        revision; its key."""
        with self.store._write() as db:
            kind, value = self._version_for_writing(db, revision_id)
            doc_id = self.store.next_doc_id()
            cursor = db.execute(INSERT_COPY_SQL, {
                "id": doc_id, "title": title, "kind": kind,
                "value": revisions.stored_value(kind, value)})
            key = self.store.keys.of_new_row(db, cursor.lastrowid, doc_id)
            self.store._append_position(key)
            times.stamp_created(db, key.doc_key)
            return key
