# SPDX-License-Identifier: GPL-3.0-or-later
"""Search as you type: the field above the tree finds the notes whose
title or text holds every word typed (see search_query), best first, in a
list that takes the tree's place while the field holds a search.  The note
opened from it shows the words found, highlighted.

The answers come from the search index (index_driver), which follows the
database in a thread of its own; while it is being built, they come from
what it holds so far and the status bar says how far it has come.  Where
there is no index (a table without rowids, or no place to keep one), the
notes' texts are read into memory a chunk at a time from the event loop
instead, titles answering until they are read.
"""

from PyQt5 import QtCore

from .places import place_finder
from .search_index import SearchIndex, query_words
from ..text.search_query import parse, split_tags
from ..store import NoteKey, StoreError
from ..store.tags import tagged
from ..store.times import newest_first

RESULT_LIMIT = 200
TAGGED_LIMIT = 1000  # notes found by the words, among which the tagged are looked for
RESEARCH_MS = 400  # after the index changed, the search in force is run again


class Found:
    """What one search found: (NoteKey, title) pairs, best first; how many
    matched (at least, when `more`); the terms, to highlight; whether every
    note was searched."""

    def __init__(self, notes, total, more, terms, complete):
        self.notes, self.total, self.more = notes, total, more
        self.terms, self.complete = terms, complete


class IndexEngine:
    """Searches through the index of the database (index_driver.IndexDriver)."""

    def __init__(self, driver):
        self.driver = driver

    def search(self, text, limit=RESULT_LIMIT):
        result = self.driver.search(text, limit)
        notes = [(NoteKey(note.rowid, note.doc_key), note.title) for note in result.notes]
        return Found(notes, result.total, result.more, result.terms, result.complete)

    def excerpt(self, key, terms):
        return self.driver.excerpt(key.rowid, terms)[0]


class ScanEngine(QtCore.QObject):
    """Searches the notes' texts, read into memory a chunk at a time."""

    progressed = QtCore.pyqtSignal()  # more texts were read: search again

    def __init__(self, store, parent=None):
        super().__init__(parent)
        self.store = store
        self.index = SearchIndex()
        self.titles = None  # (NoteKey, title) newest first, and folded, made when first needed
        self.timer = QtCore.QTimer(self)
        self.timer.timeout.connect(self.read_chunk)

    def read_chunk(self):
        try:
            complete = self.index.read_chunk(self.store)
        except StoreError:
            self.timer.setInterval(200)
            return
        self.timer.setInterval(0)
        if complete:
            self.timer.stop()
        self.progressed.emit()

    def forget_titles(self):
        self.titles = None

    def outside_change(self):
        self.titles = None
        self.index.mark_stale()
        if self.index.reading:
            self.timer.start(0)

    def put(self, key, text):
        self.index.put(key.rowid, text)

    def search(self, text, limit=RESULT_LIMIT):
        if not self.index.wanted:
            self.index.start()
            self.timer.start(0)
        if self.titles is None:
            from ..text.plain_text import fold

            try:
                notes = newest_first(self.store)
            except StoreError:
                notes = []
            self.titles = (notes, {key.rowid: fold(title) for key, title in notes})
        notes, folded = self.titles
        found = set(self.index.matches(query_words(text), folded))
        matched = [(key, title) for key, title in notes if key.rowid in found]
        return Found(matched[:limit], len(matched), False, parse(text),
                     not self.index.reading)

    @staticmethod
    def excerpt(_key, _terms):
        return ""


class NoteSearch(QtCore.QObject):
    changed = QtCore.pyqtSignal()  # the search in force or what it found changed
    progress = QtCore.pyqtSignal(str)  # how far the index has come ("": ready)
    leave = QtCore.pyqtSignal()  # Escape in the field: the tree takes the keyboard

    def __init__(self, field, results_view, index, parent=None):
        super().__init__(parent)
        self.field = field
        self.view = results_view  # search_results.SearchResultsView
        self.index = index  # index_keeper.IndexKeeper
        index.started.connect(self.attach_index)
        self.session = None
        self.engine = None
        self.found = None  # what the search in force found (Found), or None
        self.again = QtCore.QTimer(self)
        self.again.setSingleShot(True)
        self.again.setInterval(RESEARCH_MS)
        self.again.timeout.connect(self.apply)
        field.textChanged.connect(lambda _: self.apply())
        field.returnPressed.connect(self.open_first_match)
        field.installEventFilter(self)

    @property
    def active(self):
        return self.found is not None

    @property
    def terms(self):
        """The terms of the search in force, to highlight ([]: none)."""
        return self.found.terms if self.found is not None else []

    def use(self, session):
        """Searches the notes of `session` (None: no database) from now on."""
        self.again.stop()
        if isinstance(self.engine, ScanEngine):
            self.engine.timer.stop()
            self.engine.deleteLater()
        self.session, self.engine, self.found = session, None, None
        if session is not None:
            session.texts_changed.connect(self.outside_change)
            session.note_saved.connect(self.note_saved)
        self.field.clear()
        self.view.results.show([], lambda key: "")

    def attach_index(self, driver):
        """The database's index is up (None: there is none): searches go
        through it from now on."""
        if driver is not None:
            driver.changed.connect(self.search_again)
            driver.progress.connect(self._on_progress)
            driver.ready.connect(lambda: self.progress.emit(""))
            driver.problem.connect(self.progress.emit)
            self.engine = IndexEngine(driver)
        self.search_again()

    def _engine(self):
        if self.engine is None and self.session is not None:
            driver = self.index.driver or self.index.start()  # start() attaches a new one
            if driver is None:
                self.engine = ScanEngine(self.session.store, self)
                self.engine.progressed.connect(self.search_again)
            elif self.engine is None:
                self.attach_index(driver)
        return self.engine

    def _on_progress(self, reached, highest):
        if highest and reached < highest:
            self.progress.emit(f"Indexing the notes for search: {100 * reached // highest}%")

    # ------------------------------------------ what the window tells it

    def note_saved(self, key, text):
        if isinstance(self.engine, ScanEngine):
            self.engine.put(key, text)

    def notes_changed(self):
        """Notes were made, renamed, moved or deleted: the search runs again."""
        if isinstance(self.engine, ScanEngine):
            self.engine.forget_titles()
        self.search_again()

    def outside_change(self):
        if isinstance(self.engine, ScanEngine):
            self.engine.outside_change()
        self.search_again()

    def search_again(self):
        if self.active and not self.again.isActive():
            self.again.start()

    # ------------------------------------------------------- searching

    def focus(self):
        """Ctrl+Shift+F: the field takes the keyboard, where a database is open."""
        if self.session is not None:
            self.field.setFocus()
            self.field.selectAll()

    def apply(self):
        self.again.stop()
        text, tags = split_tags(self.field.text())
        engine = self._engine() if parse(text) else None
        if engine is None:
            if self.found is not None:
                self.found = None
                self.view.results.show([], lambda key: "")
                self.changed.emit()
            return
        current = self.view.current_key()
        found = engine.search(text, TAGGED_LIMIT) if tags else engine.search(text)
        if tags:
            found = self.with_tags(found, tags)
        self.found = found
        self.view.results.show(found.notes, lambda key: engine.excerpt(key, found.terms),
                               place_finder(self.session.store.tree, found.notes))
        if current is not None:
            self.view.select_key(current)
        self.changed.emit()

    def with_tags(self, found, tags):
        """Of what the words found, the notes with every tag of `tags`."""
        try:
            keys = tagged(self.session.store, tags)
        except StoreError:
            keys = set()
        notes = [(key, title) for key, title in found.notes if key.doc_key in keys]
        return Found(notes[:RESULT_LIMIT], len(notes), found.more and len(notes) > RESULT_LIMIT,
                     found.terms, found.complete)

    def summary(self):
        """What the status bar says of the search in force."""
        found = self.found
        if found is None:
            return ""
        if not found.total:
            text = "No note matches the search"
        elif found.more:
            text = (f"More than {found.total:,} notes match: the newest are shown."
                    " Type more words to narrow the search")
        else:
            text = "1 note matches" if found.total == 1 else f"{found.total:,} notes match"
            if found.total > len(found.notes):
                text += f" (the best {len(found.notes)} are shown)"
        if not found.complete:
            text += " (the search index is not complete yet)"
        return text

    def drop(self, keys):
        """Takes the notes `keys` (deleted) out of what the search found; the
        key of the result that takes the first one's place, or None."""
        found = self.found
        if found is None:
            return None
        listed = [key for key, _ in found.notes]
        gone = set(keys)
        places = [at for at, key in enumerate(listed) if key in gone]
        found.notes = [(key, title) for key, title in found.notes if key not in gone]
        found.total = max(0, found.total - len(places))
        self.view.results.show(found.notes, self.view.results.excerpt)
        self.changed.emit()
        if not found.notes:
            return None
        return found.notes[min(places[0] if places else 0, len(found.notes) - 1)][0]

    def open_first_match(self):
        """Enter in the search field: the first note found, in the editor."""
        if self.view.results.rowCount():
            self.view.select_row(0)
            self.view.setFocus()

    def eventFilter(self, watched, event):
        if watched is self.field and event.type() == QtCore.QEvent.KeyPress:
            key = event.key()
            if key == QtCore.Qt.Key_Escape:
                self.field.clear()
                self.leave.emit()
                return True
            if key in (QtCore.Qt.Key_Down, QtCore.Qt.Key_Up) and self.view.results.rowCount():
                row = self.view.currentIndex().row()
                step = 1 if key == QtCore.Qt.Key_Down else -1
                self.view.select_row(max(0, min(row + step, self.view.results.rowCount() - 1)))
                return True
        return super().eventFilter(watched, event)
