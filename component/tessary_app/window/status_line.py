# SPDX-License-Identifier: GPL-3.0-or-later
"""What the status bar and the title say of the database open: how many
notes it holds (or what the search in force found), whether it can be
written, what is saved, and how far the search index has come."""

import os

from ..store import StoreError, shown_path
from ..text.wording import plural


class StatusLine:
    def __init__(self, ui, set_title, notes, search, session, path, teller):
        self.ui = ui  # window_ui.Ui: its labels
        self.set_title = set_title  # callable(the window's title)
        self.notes = notes  # the tree's model: how much of the list is read
        self.search = search  # search.note_search.NoteSearch
        self._session = session  # () -> the NotesSession, or None
        self._path = path  # () -> the database's path, or None
        self.teller = teller
        self.note_count = None  # how many notes the database holds, once counted
        self.shown_state = None  # (save state, title) shown
        search.progress.connect(self.show_index_progress)

    def summary(self):
        name = shown_path(self._path())
        session = self._session()
        if self.notes.after is not None:
            return f"Reading the notes of {name}\u2026 ({len(self.notes)} so far)"
        if self.note_count is None:
            try:
                self.note_count = session.store.count()
            except StoreError:
                self.note_count = len(self.notes)
        count = self.note_count
        if not count:
            text = f"{name} holds no notes yet."
        elif self.search.active:
            text = f"{self.search.summary()}, in {name}"
        else:
            text = f"{plural(count, 'note')} in {name}"
        if session.read_only:
            text += " (read-only)"
        return text

    def show_summary(self):
        if self._session() is not None:
            self.teller.report(self.summary())

    def forget_count(self):
        """Notes were made, deleted or restored: counted again when next shown."""
        self.note_count = None

    def show_save_state(self):
        session, path = self._session(), self._path()
        state = session.save_state() if session is not None else ""
        title = "Tessary"
        if path is not None:
            title += f" - {shown_path(os.path.basename(path) or path)}"
        if session is not None and session.unsaved():
            title += "*"
        if (state, title) != self.shown_state:
            self.shown_state = (state, title)
            self.ui.saveStateLabel.setText(state)
            self.set_title(title)

    def show_index_progress(self, text):
        self.ui.indexLabel.setText(text)
        self.ui.indexLabel.setVisible(bool(text))
