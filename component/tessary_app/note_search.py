# SPDX-License-Identifier: GPL-3.0-or-later
"""Search as you type: the field above the list shows only the notes whose
title or text holds every word typed.  The text of the notes is read into
the search index a chunk at a time from the event loop, from the moment the
field is first used; until then, and while it is read, titles answer."""

from PyQt5 import QtCore

from .search_index import SearchIndex, fold, query_words
from .store import StoreError


class NoteSearch(QtCore.QObject):
    changed = QtCore.pyqtSignal()  # other notes match now

    def __init__(self, field, view, editor, parent):
        super().__init__(parent)
        self.field = field
        self.view = view  # note_view.NoteView: the list and its filter
        self.editor = editor
        self.store = None
        self.index = SearchIndex()
        self.titles = None  # rowid -> folded title, made for the first search
        self.state = ("", None)  # last query and its matches
        self.timer = QtCore.QTimer(self)
        self.timer.timeout.connect(self.read_chunk)
        field.textChanged.connect(lambda _: self.apply())
        field.returnPressed.connect(self.open_first_match)
        field.installEventFilter(self)

    @property
    def matches(self):
        """The rowids found by the search in force, or None."""
        return self.state[1]

    def use(self, store):
        """Searches the notes of `store` (None: no database) from now on."""
        self.timer.stop()
        self.store = store
        self.index = SearchIndex()
        self.titles = None
        self.field.clear()
        self.state = ("", None)

    # ------------------------------------------ what the window tells it

    def list_changed(self):
        """The list was filled again: the search is applied anew."""
        self.titles = None
        self.state = ("", None)
        self.apply()

    def title_changed(self, key, title):
        if self.titles is not None:
            self.titles[key.rowid] = fold(title)

    def note_removed(self, key):
        self.index.forget(key.rowid)
        if self.titles is not None:
            self.titles.pop(key.rowid, None)
        text, found = self.state
        if found is not None:
            self.state = (text, [rowid for rowid in found if rowid != key.rowid])

    def note_saved(self, rowid, body):
        self.index.put(rowid, body)

    def outside_change(self):
        """Another program changed notes: their texts are read again."""
        self.index.mark_stale()
        if self.matches is not None:
            self.timer.start(0)

    # ------------------------------------------------------- searching

    def focus(self):
        self.field.setFocus()
        self.field.selectAll()

    def start_index(self):
        if self.store is not None and not self.index.wanted:
            self.index.start()
            self.timer.start(0)

    def read_chunk(self):
        if self.store is None or not self.index.reading:
            self.timer.stop()
            return
        try:
            complete = self.index.read_chunk(self.store)
        except StoreError:
            self.timer.setInterval(200)
            return
        self.timer.setInterval(0)
        if complete:
            self.timer.stop()
            self.state = ("", None)
            self.apply()

    def apply(self):
        text = self.field.text()
        words = query_words(text)
        if not words:
            if self.matches is not None:
                self.view.shown.set_matches(None)
                self.state = ("", None)
                self.changed.emit()
            return
        self.start_index()
        previous_text, previous = self.state
        # Typing on narrows the last result, unless more notes were read since.
        narrowing = previous is not None and text.startswith(previous_text) \
            and not self.index.reading
        if self.titles is None:
            self.titles = {key.rowid: fold(title) for key, title in self.view.notes.rows()}
        found = self.index.matches(words, self.titles, previous if narrowing else None)
        self.state = (text, found)
        self.view.shown.set_matches(found)
        self.changed.emit()

    def open_first_match(self):
        """Enter in the search field: the first note found, in the editor."""
        shown = self.view.shown_keys()
        if shown:
            self.view.select(shown[0], announce=True)
            self.editor.setFocus()

    def eventFilter(self, watched, event):
        if watched is self.field:
            if event.type() == QtCore.QEvent.FocusIn:
                self.start_index()
            elif event.type() == QtCore.QEvent.KeyPress and event.key() == QtCore.Qt.Key_Escape:
                self.field.clear()
                self.view.setFocus()
                return True
        return super().eventFilter(watched, event)
