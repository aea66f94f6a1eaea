# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's history commands: Notes ▸ History… (Ctrl+Shift+H, also in
the toolbar and the list's menu) for the chosen note, and the history of
a deleted note from the trash.  The history window is given a source that
saves the editor's text before a restore and shows the restored text in
the editor after it, so that the editor never writes an older text over
the restored one; the text it replaced is in the history, and restoring
that takes the restore back.
"""

from PyQt5 import QtCore

from .history_source import NoteHistorySource
from .history_window import HistoryWindow
from ..store import StoreError


class SessionHistorySource(NoteHistorySource):
    """The history of a note of the open session."""

    def __init__(self, session, key=None, trash_id=None, title=""):
        super().__init__(session.store, key=key, trash_id=trash_id, title=title,
                         after_restore=self.show_restored)
        self.session = session

    def restore(self, revision_id):
        session = self.session
        session.save_now()
        if self.key in session.queue:
            raise StoreError("the note has changes that could not be saved yet", "waiting")
        return super().restore(revision_id)

    def show_restored(self, body):
        """The restored text, in the editor where the note is open."""
        session = self.session
        note = session.open_notes.get(self.key)
        if body is None:
            return
        if note is not None:
            if body.kind == "text" and note.notice is None:
                note.restore_text(body.text, body.token)
            else:
                session.read(note)
        session.note_saved.emit(body.key, body.text)


class HistoryCommands(QtCore.QObject):
    # A version was copied into a new note (its NoteKey), listed in the
    # index already: the window lists it and opens it.
    note_made = QtCore.pyqtSignal(object)

    def __init__(self, session_of, chosen_note, action, teller, parent=None):
        """`session_of()`: the open NotesSession or None; `chosen_note()`:
        (key, title) of the note the history is for (the one chosen in the
        list, else the one in the editor), or None; `action`: Notes >
        History...."""
        super().__init__(parent)
        self.session_of = session_of
        self.chosen_note = chosen_note
        self.teller = teller
        action.triggered.connect(lambda: self.show_history())

    def show_history(self):
        """The history of the chosen note."""
        session = self.session_of()
        chosen = self.chosen_note() if session is not None else None
        if chosen is None:
            return None
        key, title = chosen
        session.save_now()
        return self._show(SessionHistorySource(session, key=key, title=title))

    def show_deleted(self, trash_id, title, parent=None):
        """The history of a note in the trash."""
        session = self.session_of()
        if session is not None:
            return self._show(SessionHistorySource(session, trash_id=trash_id, title=title),
                              parent)
        return None

    def _show(self, source, parent=None):
        dialog = HistoryWindow(source, parent or self.teller.parent)
        dialog.setAttribute(QtCore.Qt.WA_DeleteOnClose)
        dialog.copied.connect(self.show_copy)
        dialog.open()
        return dialog

    def show_copy(self, key):
        """A version copied into a new note: it is indexed for the search,
        then listed and opened."""
        session = self.session_of()
        if session is not None:
            session.touched([key])
        self.note_made.emit(key)
