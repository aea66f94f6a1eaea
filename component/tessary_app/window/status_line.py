# SPDX-License-Identifier: GPL-3.0-or-later
"""What the status bar and the title say of the database open: how many
notes it holds (or what the search in force found), whether it can be
written, what is saved, and how far the search index has come.

The notes are counted on a connection and a thread of their own: at
100,000 notes the count reads every page of the notes' table, which would
keep the window waiting (SQLite lets go of Python's lock meanwhile).  Until
a new count comes, the last one is shown."""

import os
import threading

from PyQt5 import QtCore

from ..store import StoreError, count_notes, shown_path
from ..text.wording import plural


class StatusLine(QtCore.QObject):
    # (which count it is, how many notes it found; None: it could not count)
    counted = QtCore.pyqtSignal(int, object)

    def __init__(self, ui, set_title, notes, search, session, path, teller, parent=None):
        super().__init__(parent)
        self.ui = ui  # window_ui.Ui: its labels
        self.set_title = set_title  # callable(the window's title)
        self.notes = notes  # the tree's model
        self.search = search  # search.note_search.NoteSearch
        self._session = session  # () -> the NotesSession, or None
        self._path = path  # () -> the database's path, or None
        self.teller = teller
        self.note_count = None  # how many notes the database holds, as last counted
        self.counts = 0  # the counts started: only the last one's answer is taken
        self.counting = False  # the last count started has not answered yet
        self.shown_state = None  # (save state, title) shown
        self.shown_summary = None  # the summary last put in the status bar
        search.progress.connect(self.show_index_progress)
        self.counted.connect(self.on_counted)

    def summary(self):
        name = shown_path(self._path())
        session = self._session()
        count = self.note_count
        if count is None and not self.counting:
            self.count_again()
        if count == 0:
            text = f"{name} holds no notes yet."
        elif self.search.active:
            text = f"{self.search.summary()}, in {name}"
        elif count is None:
            text = f"Counting the notes of {name}\u2026"
        else:
            text = f"{plural(count, 'note')} in {name}"
        if session.read_only:
            text += " (read-only)"
        return text

    def count_again(self):
        """Counts the notes of the database open beside the window; the
        summary is shown again with the answer."""
        self.counts += 1
        path = self._path()
        if self._session() is None or path is None:
            self.counting = False
            return
        self.counting = True
        number, counted = self.counts, self.counted

        def count():
            try:
                found = count_notes(path)
            except StoreError:
                found = None
            try:
                counted.emit(number, found)
            except RuntimeError:
                pass  # the window was closed meanwhile

        threading.Thread(target=count, name="note count", daemon=True).start()

    def count_here(self):
        """The count on the session's own connection, where a connection of
        its own could not count (a file it cannot open read-only); what the
        list holds where that fails too."""
        try:
            return self._session().store.count()
        except StoreError:
            return len(self.notes)

    def on_counted(self, number, found):
        if number != self.counts:
            return  # notes changed since it started: a later count answers
        self.counting = False
        if found is None:
            found = self.count_here()
        self.note_count = found
        # What was said since the summary (an import's report) stays.
        if self.ui.statusLabel.text() == self.shown_summary:
            self.show_summary()

    def show_summary(self):
        if self._session() is not None:
            self.shown_summary = self.summary()
            self.teller.report(self.shown_summary)

    def forget_count(self):
        """Notes were made, deleted or restored (or the database closed):
        counted again, the last count shown meanwhile."""
        if self._session() is None:
            self.note_count = None
        self.count_again()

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
