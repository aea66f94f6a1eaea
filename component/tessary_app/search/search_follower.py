# SPDX-License-Identifier: GPL-3.0-or-later
"""What a search in force does to the rest of the window: its results
take the tree's place, and the editor shows a note it found, its matches
highlighted."""

from PyQt5 import QtCore

from ..store.tree import TOP

FOLLOW_SEARCH_MS = 250  # the first note found opens once typing pauses


class SearchFollower(QtCore.QObject):
    # The search came into force, found other notes, or ended.
    changed = QtCore.pyqtSignal()

    def __init__(self, search, list_pane, note_list, shown, session, parent=None):
        super().__init__(parent)
        self.search = search  # note_search.NoteSearch
        self.results = search.view  # search_results.SearchResultsView
        self.list_pane = list_pane  # the search field over the tree and its results
        self.list = note_list  # tree.note_list.NoteList
        self.view = note_list.view
        self.shown = shown  # tabs.tab_keeper.TabKeeper: the note in the editor
        self.editor = shown.editor
        self._session = session  # () -> the NotesSession, or None
        self.switching_list = False  # the search's results and the tree change places
        self.timer = QtCore.QTimer(self)
        self.timer.setSingleShot(True)
        self.timer.setInterval(FOLLOW_SEARCH_MS)
        self.timer.timeout.connect(lambda: self.follow_search(now=True))
        search.changed.connect(self.on_search_changed)
        search.leave.connect(self.view.setFocus)
        self.view.installEventFilter(self)

    def on_search_changed(self):
        """A search came into force, found other notes, or ended: its
        results take the tree's place while it is in force."""
        active = self.search.active
        if self.results.isVisible() != active and not self.list_pane.isHidden():
            self.switching_list = True
            try:
                self.results.setVisible(active)
                self.view.setVisible(not active)
            finally:
                self.switching_list = False
            note = self.shown.note
            if not active and note is not None:
                self.list.reveal(note.key)
        self.follow_search()
        self.changed.emit()

    def follow_search(self, now=False):
        """While a search is in force the editor shows a note it found: the
        note shown stays while the search finds it (its matches highlighted),
        else the first note found takes its place in the tab once typing
        pauses (`now`: at once).  A search that finds nothing leaves the tab
        as it is: the tabs are the notes the reader opened."""
        if self._session() is None:
            return
        editor, note = self.editor, self.shown.note
        search = self.search
        terms = search.terms
        found = [key for key, _ in search.found.notes] if search.active else []
        # While the index is still being built, the note shown may yet be
        # found: it stays.
        settled = note is None or (search.active and search.found.complete)
        if found and settled and (note is None or note.key not in found):
            if now:
                self.shown.show_note(found[0])
            else:
                # Once typing pauses: a note is not read and laid out for
                # every letter of a word being typed.
                if note is not None and note.notice is None:
                    editor.clear_matches()
                self.timer.start()
            return
        self.timer.stop()
        if note is None:
            if not search.active:
                # The search ended with no note shown: the tree's note opens.
                key = self.view.current_key() or self.view.near(TOP, 0)
                if key is not None:
                    self.shown.show_note(key)
            return
        if note.notice is None:
            if terms and found:
                editor.highlight_terms(terms)
            else:
                editor.clear_matches()
        if found:
            self.results.select_key(note.key)

    def eventFilter(self, watched, event):
        kind = event.type()
        if watched is self.view and kind in (QtCore.QEvent.Hide, QtCore.QEvent.Show) \
                and not self.switching_list:
            # The launcher hides the list on request: its search field goes too.
            if kind == QtCore.QEvent.Show or self.view.isHidden():
                self.list_pane.setVisible(kind == QtCore.QEvent.Show)
        return super().eventFilter(watched, event)
