# SPDX-License-Identifier: GPL-3.0-or-later
"""The note in the editor: the current tab's.  It opens a note in a tab
(show_note), follows the tabs as they are switched and closed, and keeps
the tabs of each database, and the note shown last, in the settings for
the next start."""

from PyQt5 import QtCore

from ..store import StoreError
from ..text.wording import NEW_NOTE_TITLE

SETTINGS_SYNC_MS = 1000  # the note shown, and the tabs, are written to the settings


class TabKeeper(QtCore.QObject):
    # A note is about to be shown in the editor: its NoteKey.
    showing = QtCore.pyqtSignal(object)
    # The note in the editor was shown again (opened, reloaded, its notice changed).
    shown = QtCore.pyqtSignal()
    # Another note is in the editor now (the OpenNote).
    opened = QtCore.pyqtSignal(object)
    # The last tab was closed: no note is in the editor.
    emptied = QtCore.pyqtSignal()
    # The conflicts of the note in the editor changed.
    conflicts_changed = QtCore.pyqtSignal()
    # Which tabs are open changed (and were written to the settings).
    changed = QtCore.pyqtSignal()

    def __init__(self, tabs, actions, editor, view, search, notes, settings, session, path,
                 parent=None):
        super().__init__(parent)
        self.tabs = tabs  # note_tabs.NoteTabs
        self.editor = editor
        self.view = view  # the tree, which marks the note shown
        self.search = search  # search.note_search.NoteSearch
        self.notes = notes  # the tree's model, for titles
        self.settings = settings
        self._session = session  # () -> the NotesSession, or None
        self._path = path  # () -> the database's path, or None
        self.note = None  # the OpenNote in the editor: the current tab's
        # The database was closed to be opened again (a backup restored): its
        # tabs come back at that opening even where the note shown is gone.
        self.reopening = False
        # Writes the settings out a moment after they changed.
        self.sync_timer = QtCore.QTimer(self)
        self.sync_timer.setSingleShot(True)
        self.sync_timer.setInterval(SETTINGS_SYNC_MS)
        self.sync_timer.timeout.connect(settings.sync)
        tabs.current_changed.connect(self.on_tab_changed)
        tabs.tab_closed.connect(self.on_tab_closed)
        tabs.changed.connect(self.remember_tabs)
        view.current_note_changed.connect(self.show_chosen)
        view.tab_requested.connect(lambda key: self.show_note(key, behind=True))
        search.view.chosen.connect(self.show_note)
        search.view.tab_requested.connect(lambda key: self.show_note(key, behind=True))
        actions.actionOpenInTab.triggered.connect(
            lambda: view.current_key() is not None and self.show_note(view.current_key(),
                                                                      new_tab=True))
        actions.actionCloseTab.triggered.connect(lambda: tabs.close_tab())
        actions.actionNextTab.triggered.connect(lambda: tabs.step(1))
        actions.actionPreviousTab.triggered.connect(lambda: tabs.step(-1))

    @property
    def current(self):
        """The key of the note in the editor, or None."""
        return self.note.key if self.note is not None else None

    def current_title(self):
        return self.note.title if self.note is not None else NEW_NOTE_TITLE

    def find_note(self, key):
        """The key of the note `key` now, or None when it is no more."""
        session = self._session()
        try:
            return session.store.find(key) if session is not None else None
        except StoreError:
            return key  # said when it is shown

    def chosen_note(self):
        """(key, title) of the note chosen in the tree, else of the one in
        the editor; None when there is neither."""
        key = self.view.current_key() or self.current
        if key is None:
            return None
        return key, self.notes.title_of(key) or self.current_title()

    def show_note(self, key, new_tab=False, behind=False):
        """Shows the note `key` in the editor: in its tab if it has one, else
        in the current tab (in a new one with `new_tab`; `behind` the current
        one, which stays shown, with `behind`)."""
        session = self._session()
        if session is None:
            return
        title = self.notes.title_of(key) or session.stored_title(key) or NEW_NOTE_TITLE
        self.tabs.show_key(key, title, new_tab or behind, behind)

    def show_chosen(self, key):
        """A note chosen in the tree: shown in the current tab."""
        if key is None or key == self.current:
            return
        self.show_note(key)

    def on_tab_changed(self, tab):
        """The current tab changed: the editor shows its note."""
        self.detach_note()
        if tab is None:
            if not len(self.tabs):
                self.emptied.emit()
            return
        if tab.note is None:
            tab.note = self._session().open_note(tab.key, tab.title)
        note = tab.note
        tab.key = note.key
        self.note = note
        note.shown_changed.connect(self.show_open_note)
        note.replacing.connect(self.editor.remember_place)
        note.replaced.connect(self.editor.restore_place)
        note.conflicts_changed.connect(self.conflicts_changed)
        # The tree marks it even while the search's results hide it, so that
        # its commands (pin, move) are about the note shown.
        self.view.select(note.key)
        if self.search.active:
            self.search.view.select_key(note.key)
        self.show_open_note()
        terms = self.search.terms
        if terms and note.notice is None:
            if tab.place is None:
                # Opened from a search: at its first match, every match highlighted.
                self.editor.open_at_terms(terms)
            else:
                self.editor.highlight_terms(terms)
        self.opened.emit(note)
        # Kept within a moment: after a crash, this is the note that opens
        # (not at once: going through tabs must not write a file each time).
        path = self._path()
        if self.settings.last_note(path) != note.key:
            self.settings.set_last_note(path, note.key)
            self.sync_timer.start()

    def show_open_note(self):
        note, editor = self.note, self.editor
        if note.notice is not None:
            editor.show_notice(note.notice)
        else:
            self.showing.emit(note.key)
            editor.show_document(note.document, note.editable)
        self.shown.emit()
        self.tabs.refresh_labels()

    def on_tab_closed(self, tab):
        session = self._session()
        if tab.note is not None and session is not None:
            note, tab.note = tab.note, None
            session.close_note(note)

    def detach_note(self):
        note, self.note = self.note, None
        if note is not None:
            note.shown_changed.disconnect(self.show_open_note)
            note.replacing.disconnect(self.editor.remember_place)
            note.replaced.disconnect(self.editor.restore_place)
            note.conflicts_changed.disconnect(self.conflicts_changed)

    def on_note_closed(self, note):
        """The session let the note go (deleted, or closed with it)."""
        if note is self.note:
            self.detach_note()
        self.tabs.forget(note=note)

    # --------------------------------------------------- kept for next time

    def first_note(self, rows):
        """The note to open: the one open when this database was left (even
        after a crash), found again where its rowid changed or where it is
        further down a list still being read; else the first of `rows`."""
        key = self.settings.last_note(self._path())
        if key is not None and key not in self.notes:
            try:
                key = self._session().store.find(key)
            except StoreError:
                key = None
        return key if key is not None else (rows[0].key if rows else None)

    def set_reopening(self, reopening):
        """The database is closed to be opened again (`reopening`: a backup
        restored into it), or for good."""
        self.reopening = bool(reopening)

    def restore_tabs(self, first):
        """The tabs left open in this database, and its note opened last."""
        store = self._session().store
        keys, current = self.settings.open_tabs(self._path())
        tabs, shown_gone = [], False
        for index, key in enumerate(keys):
            try:
                found = store.find(key)
                title = store.title_of(found) if found is not None else None
            except StoreError:
                found = title = None
            if found is not None and title is not None:
                tabs.append((found, title))
            elif index <= current:
                # A note the database no longer holds: its tab goes, those
                # after it move up.
                shown_gone, current = shown_gone or index == current, current - 1
        current += shown_gone
        kept, self.reopening = self.reopening and shown_gone and bool(tabs), False
        if first is not None and first not in [key for key, _ in tabs] and not kept:
            tabs, current = [], 0
        self.tabs.restore(tabs, current)
        if self.note is None and first is not None:
            self.show_note(first)

    def remember_tabs(self):
        path = self._path()
        if self._session() is None or path is None:
            return
        tabs = self.tabs.tabs()
        self.settings.set_open_tabs(
            path, [tab.note.key if tab.note is not None else tab.key for tab in tabs],
            max(0, self.tabs.bar.currentIndex()))
        self.sync_timer.start()
        self.changed.emit()

    def close_all(self):
        """The database closes: where the reader was is kept, the tabs go."""
        self.settings.set_last_note(self._path(), self.current)
        self.remember_tabs()
        self.detach_note()
        self.tabs.clear()
