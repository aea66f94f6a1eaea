# SPDX-License-Identifier: GPL-3.0-or-later
"""Deleting and restoring notes as undoable commands, for the window's
undo stack of note commands (Notes ▸ Undo Delete).

A command acts through a keeper (the window), which does the work and
tells the user: trash_note(key, title) returns the trash entry's id and
untrash_note(trash_id) the note's key again, or None when it could not be
done.  A command that could not be done, or undone, is dropped from the
stack, so that the next undo goes to the one before it.
"""

from PyQt5 import QtWidgets


class DeleteNote(QtWidgets.QUndoCommand):
    def __init__(self, keeper, key, title):
        super().__init__(f"Delete \u201c{title}\u201d")
        self.keeper = keeper
        self.key = key
        self.title = title
        self.trash_id = None

    def redo(self):
        self.trash_id = self.keeper.trash_note(self.key, self.title)
        if self.trash_id is None:
            self.setObsolete(True)

    def undo(self):
        key = self.keeper.untrash_note(self.trash_id)
        if key is None:
            self.setObsolete(True)
        else:
            self.key = key


class RestoreNote(QtWidgets.QUndoCommand):
    def __init__(self, keeper, trash_id, title):
        super().__init__(f"Restore \u201c{title}\u201d")
        self.keeper = keeper
        self.trash_id = trash_id
        self.title = title
        self.key = None

    def redo(self):
        self.key = self.keeper.untrash_note(self.trash_id)
        if self.key is None:
            self.setObsolete(True)

    def undo(self):
        self.trash_id = self.keeper.trash_note(self.key, self.title)
        if self.trash_id is None:
            self.setObsolete(True)
