# SPDX-License-Identifier: GPL-3.0-or-later
"""What the status bar and the title say of the database open: how many
notes it holds (or what the search in force found), whether it can be
written, what is saved, and how far the search index has come.

The notes are counted on a connection and a thread of their own: at
100,000 notes the count reads every page of the notes' table, which would
keep the window waiting (SQLite lets go of Python's lock meanwhile).  Until
a new count comes, the last one is shown.  The thread touches no Qt object
(one of the window's could be going away meanwhile): it leaves its answer
in a list that a timer of the window's thread looks at."""

import os
import threading

from PyQt5 import QtCore

from ..store import StoreError, count_notes, shown_path
from ..text.wording import plural

COUNT_LOOK_MS = 15  # how often a count under way is looked at


class StatusLine(QtCore.QObject):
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
        # The answer of the last count started: [] until it comes, then
        # [how many notes], or [None] where it could not count.
        self.count_answer = None
        self.count_timer = QtCore.QTimer(self, interval=COUNT_LOOK_MS)
        self.count_timer.timeout.connect(self.look_at_count)
        self.shown_state = None  # (save state, title) shown
        self.shown_summary = None  # the summary last put in the status bar
        search.progress.connect(self.show_index_progress)

    @property
    def counting(self):
        return self.count_answer is not None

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
        path = self._path()
        # The answer of a count started before is no longer looked at.
        self.count_answer = answer = None if self._session() is None or path is None else []
        if answer is None:
            self.count_timer.stop()
            return

        def count():
            try:
                answer.append(count_notes(path))
            except StoreError:
                answer.append(None)

        threading.Thread(target=count, name="note count", daemon=True).start()
        self.count_timer.start()

    def count_here(self):
        """The count on the session's own connection, where a connection of
        its own could not count (a file it cannot open read-only); what the
        list holds where that fails too."""
        try:
            return self._session().store.count()
        except StoreError:
            return len(self.notes)

    def look_at_count(self):
        if not self.count_answer:
            if self.count_answer is None:
                self.count_timer.stop()
            return
        (found,), self.count_answer = self.count_answer, None
        self.count_timer.stop()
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
