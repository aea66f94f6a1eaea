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
                note.replace_text(body.text, body.token)
            else:
                session.read(note)
        session.note_saved.emit(body.key, body.text)


class HistoryCommands(QtCore.QObject):
    def __init__(self, window):
        super().__init__(window)
        self.window = window
        window.ui.actionHistory.triggered.connect(lambda: self.show_history())

    def show_history(self, key=None):
        """The history of the note `key`: by default the one chosen in the
        list, else the one in the editor."""
        window = self.window
        session = window.session
        if session is None:
            return None
        key = key or window.ui.tabMainL.current_key() or window.current
        if key is None:
            return None
        window.save_now()
        title = window.notes.title_of(key) or window.current_title()
        return self._show(SessionHistorySource(session, key=key, title=title))

    def show_deleted(self, trash_id, title, parent=None):
        """The history of a note in the trash."""
        session = self.window.session
        if session is not None:
            return self._show(SessionHistorySource(session, trash_id=trash_id, title=title),
                              parent)
        return None

    def _show(self, source, parent=None):
        dialog = HistoryWindow(source, parent or self.window)
        dialog.setAttribute(QtCore.Qt.WA_DeleteOnClose)
        dialog.copied.connect(self.show_copy)
        dialog.open()
        return dialog

    def show_copy(self, key):
        """A version copied into a new note: it is listed and opened."""
        window = self.window
        window.session.indexed([key])
        window.reload_list()
        window.ui.tabMainL.select(key)
        window.show_note(key)
