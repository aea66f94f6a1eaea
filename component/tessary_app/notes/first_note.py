# SPDX-License-Identifier: GPL-3.0-or-later
"""A database without notes that can be written shows an empty page, and
what is typed (or pasted, or dropped) there becomes its first note: no
keystroke is lost for want of a note to hold it."""

from PyQt5 import QtCore, QtGui

from ..editing.document import NoteDocument

HINT = "Type here to write your first note (or press Ctrl+N)."


class FirstNoteDraft(QtCore.QObject):
    def __init__(self, editor, make_note, shown_note, parent=None):
        super().__init__(parent)
        self.editor = editor
        self.make_note = make_note  # () -> the key of a new note, opened; or None
        self.shown_note = shown_note  # () -> the OpenNote in the editor, or None
        self.document = NoteDocument(self)
        self.active = False
        self.document.contentsChanged.connect(self._typed)
        self.editor.documentChanged.connect(self._left)

    def show(self):
        """The empty page, with the hint, in the editor."""
        self.active = False
        self.document.load("", self.editor.font())
        self.editor.show_document(self.document, True)
        self.editor.setPlaceholderText(HINT)
        self.active = True

    def _left(self):
        if self.active and self.editor.document() is not self.document:
            self.active = False
            self.editor.setPlaceholderText("")

    def _typed(self):
        if self.active and not self.document.isEmpty():
            self.active = False
            # Not while the editor is still handling the keystroke.
            QtCore.QTimer.singleShot(0, self._make_note)

    def _make_note(self):
        """Makes the note, puts what was typed into it and goes on there."""
        if self.editor.document() is not self.document:
            return
        self.editor.setPlaceholderText("")
        at = self.editor.textCursor().position()
        key = self.make_note()
        note = self.shown_note()
        if key is None or note is None or note.key != key or not note.editable:
            self.active = True  # the text stays here, to be tried again
            return
        typed = QtGui.QTextDocumentFragment(self.document)
        cursor = QtGui.QTextCursor(note.document)
        cursor.insertFragment(typed)
        cursor.setPosition(min(at, note.document.characterCount() - 1))
        self.editor.setTextCursor(cursor)
        self.document.load("", self.editor.font())
