# SPDX-License-Identifier: GPL-3.0-or-later
"""Deleting and restoring notes as undoable commands, for the window's
undo stack of note commands (Notes ▸ Undo Delete).

A command acts through a keeper (note_keeper.NoteKeeper), which does the
work and tells the user: trash_note(key, title) returns the trash entry's
id and untrash_note(trash_id) the note's key again, or None when it could
not be done.  A command that could not be done, or undone, is dropped from
the stack, so that the next undo goes to the one before it.
"""

from PyQt5 import QtWidgets


class _TrashMove(QtWidgets.QUndoCommand):
    """A note going into the trash or coming out of it, and back."""

    def __init__(self, text, keeper, title, key=None, trash_id=None):
        super().__init__(text)
        self.keeper = keeper
        self.title = title
        self.key = key
        self.trash_id = trash_id

    def to_trash(self):
        self.trash_id = self.keeper.trash_note(self.key, self.title)
        self.setObsolete(self.trash_id is None)

    def from_trash(self):
        key = self.keeper.untrash_note(self.trash_id)
        self.setObsolete(key is None)
        self.key = key if key is not None else self.key


class DeleteNote(_TrashMove):
    def __init__(self, keeper, key, title):
        super().__init__(f"Delete \u201c{title}\u201d", keeper, title, key=key)

    redo = _TrashMove.to_trash
    undo = _TrashMove.from_trash


class RestoreNote(_TrashMove):
    def __init__(self, keeper, trash_id, title):
        super().__init__(f"Restore \u201c{title}\u201d", keeper, title, trash_id=trash_id)

    redo = _TrashMove.from_trash
    undo = _TrashMove.to_trash
