# SPDX-License-Identifier: GPL-3.0-or-later
"""What the history window shows and does for one note: a note in the
list, or one in the trash.  No toolkit.

The window asks only this object, so it can be shown for any note without
knowing the main window.  This one acts on the store alone; the session
gives the window one whose restore first saves the editor's text and then
loads the restored text into it (after_restore), so that the editor never
writes an older text over the restored one.
"""

from ..store import NoteHistory, StoreError


class NoteHistorySource:
    """The history of the note `key` (in the list) or `trash_id` (in the
    trash) of an open store."""

    def __init__(self, store, key=None, trash_id=None, title="", after_restore=None):
        self.store = store
        self.history = NoteHistory(store)
        self.key = key
        self.trash_id = trash_id
        self.title = title
        # Called with the note's body (store.NoteBody) after a restore.
        self.after_restore = after_restore

    @property
    def in_trash(self):
        return self.trash_id is not None

    def can_restore(self):
        """Restoring writes the note; a note in the trash is brought back
        from the trash first, and a read-only database is never written."""
        return not self.in_trash and not self.store.read_only

    def can_copy(self):
        return not self.store.read_only

    def versions(self):
        if self.in_trash:
            return self.history.versions_in_trash(self.trash_id)
        return self.history.versions(self.key)

    def read(self, revision_id):
        """A store.RevisionBody, or None when it is no longer kept."""
        return self.history.read(revision_id)

    def current(self):
        """The note's text now (HTML), or None when it cannot be shown as
        text; for a note in the trash, its text when it was deleted."""
        body = (self.store.trashed_body(self.trash_id) if self.in_trash
                else self.store.read_body(self.key))
        return body.text if body is not None and body.kind == "text" else None

    def restore(self, revision_id):
        if not self.can_restore():
            raise StoreError("this note cannot be changed here", "readonly")
        body = self.history.restore(self.key, revision_id)
        if self.after_restore is not None:
            self.after_restore(body)
        return body

    def copy_to_new_note(self, revision_id, title):
        """The key of a new note holding the version."""
        return self.history.copy_to_new_note(revision_id, title)
