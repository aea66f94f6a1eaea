# SPDX-License-Identifier: GPL-3.0-or-later
"""Tabs over the editor: several notes open at once.

Each tab holds one of the session's open notes (open_note.OpenNote), with
its own document and so its own undo, autosave, recovery copy and
conflict check; the one editor shows the current tab's document, so
switching costs no reading and no copying.  A tab remembers where its
reader was (cursor and scroll).  Tabs brought back at the next start are
read only when first shown.

A note is open in one tab at most: opening it again goes to its tab.
Choosing a note in the tree opens it in the current tab; Ctrl+T and a
middle click open it in a new one.  Since choosing it has already put it in
the current tab, Ctrl+T right after moves it to a new tab and gives the
current tab back the note it showed before, where its reader was.
"""

import itertools

from PyQt5 import QtCore, QtGui

SLOTS = itertools.count(1)


class Tab:
    """A note in a tab: its key and title, the OpenNote once read, and
    where the reader was in it."""

    def __init__(self, key, title, note=None):
        self.key = key
        self.title = title
        self.note = note
        self.place = None  # (anchor, position, scroll value)
        self.behind = False  # opened without being shown (a middle click), not shown yet
        # The place in the bar, kept by the note shown there next in its stead.
        self.slot = next(SLOTS)
        # The Tab whose note this one took the place of (a note chosen in
        # the tree), so that opening this note in a new tab can bring it back.
        self.before = None

    @property
    def label(self):
        title = self.note.title if self.note is not None else self.title
        return title + (" \u2022" if self.note is not None and self.note.modified else "")


class NoteTabs(QtCore.QObject):
    # The note the editor should show now (a Tab), or None: no tab is left.
    current_changed = QtCore.pyqtSignal(object)
    # A tab's note should be let go (saved and closed): the Tab.
    tab_closed = QtCore.pyqtSignal(object)
    changed = QtCore.pyqtSignal()  # tabs opened, closed, moved or switched

    def __init__(self, bar, editor, parent=None):
        super().__init__(parent)
        self.bar = bar  # a QTabBar
        self.editor = editor
        self.current = None  # the Tab shown
        bar.setObjectName("noteTabs")
        bar.setTabsClosable(True)
        bar.setMovable(True)
        bar.setExpanding(False)
        bar.setDocumentMode(True)
        bar.setUsesScrollButtons(True)
        bar.setElideMode(QtCore.Qt.ElideRight)
        bar.setAutoHide(True)
        bar.setFocusPolicy(QtCore.Qt.NoFocus)
        bar.currentChanged.connect(self._on_current)
        bar.tabCloseRequested.connect(self.close_tab)
        bar.tabMoved.connect(lambda *_: self.changed.emit())
        bar.installEventFilter(self)

    def tabs(self):
        return [self.bar.tabData(index) for index in range(self.bar.count())]

    def __len__(self):
        return self.bar.count()

    def index_of(self, key):
        for index, tab in enumerate(self.tabs()):
            if tab.key == key or (tab.note is not None and tab.note.key == key):
                return index
        return -1

    def index_of_slot(self, slot):
        """Where the tab at the place `slot` is in the bar, or -1."""
        return next((index for index, tab in enumerate(self.tabs()) if tab.slot == slot), -1)

    # ------------------------------------------------------------ opening

    def show_key(self, key, title, new_tab=False, behind=False):
        """Shows the note `key`: in its tab where it has one; else in a new
        tab after the current one (`new_tab`, or no tab yet), or in the
        current tab in place of its note.  With `behind`, a new tab is only
        added, the current one staying shown (a middle click).  The Tab."""
        index = self.index_of(key)
        if index >= 0 and behind:
            return self.bar.tabData(index)
        if index >= 0 and new_tab and self.bar.tabData(index) is self.current \
                and self.current.before is not None:
            return self._move_to_new_tab(index)
        if index < 0:
            tab = Tab(key, title)
            if new_tab or self.current is None:
                index = self.bar.currentIndex() + 1
                while behind and index < self.bar.count() and self.bar.tabData(index).behind:
                    index += 1  # after those opened behind it before, in order
                self._insert(index, tab)
                if behind and self.current is not None:
                    tab.behind = True
                    self.changed.emit()
                    return tab
            else:
                index = self.bar.currentIndex()
                old = self.current
                self._leave(old)
                tab.slot = old.slot
                self.current = None
                tab.before = old
                old.before = None
                self.bar.setTabData(index, tab)
                self.tab_closed.emit(old)
        self._switch(index)  # says `changed` where it shows another tab
        return self.bar.tabData(index)

    def _move_to_new_tab(self, index):
        """The current tab's note (at `index`) goes to a new tab after it,
        shown; the current tab gets back the note it showed before."""
        moved = self.bar.tabData(index)
        self._leave(moved)
        self.current = None
        earlier = Tab(moved.before.key, moved.before.title)
        earlier.place = moved.before.place
        # The place in the bar stays with the note that goes back there.
        earlier.slot, moved.slot = moved.slot, earlier.slot
        moved.before = None
        self.bar.setTabData(index, earlier)
        self.bar.setTabText(index, earlier.label)
        self.bar.setTabToolTip(index, earlier.title)
        self._insert(index + 1, moved)
        self._switch(index + 1)
        return moved

    def restore(self, tabs, current):
        """Brings back tabs kept from an earlier run ([(key, title)]), with
        `current` (an index) shown; none is read until it is shown."""
        for key, title in tabs:
            if self.index_of(key) < 0:
                self._insert(self.bar.count(), Tab(key, title))
        if self.bar.count():
            self._switch(max(0, min(current, self.bar.count() - 1)))

    def _insert(self, index, tab):
        self.bar.blockSignals(True)
        try:
            self.bar.insertTab(index, tab.label)
            self.bar.setTabData(index, tab)
            self.bar.setTabToolTip(index, tab.title)
        finally:
            self.bar.blockSignals(False)

    # ---------------------------------------------------------- switching

    def _switch(self, index):
        if self.bar.currentIndex() != index:
            self.bar.setCurrentIndex(index)  # _on_current follows
        else:
            self._on_current(index)

    def _on_current(self, index):
        tab = self.bar.tabData(index) if index >= 0 else None
        if tab is self.current and tab is not None:
            return
        if self.current is not None:
            self._leave(self.current)
        self.current = tab
        if tab is not None:
            tab.behind = False
        self.current_changed.emit(tab)
        if tab is not None and tab.place is not None:
            self._return_to(tab)
        self.changed.emit()

    def _leave(self, tab):
        """Remembers where the reader was in `tab`."""
        if tab.note is not None and self.editor.document() is tab.note.document:
            cursor = self.editor.textCursor()
            tab.place = (cursor.anchor(), cursor.position(),
                         self.editor.verticalScrollBar().value())

    def _return_to(self, tab):
        if tab.note is None or self.editor.document() is not tab.note.document:
            return
        anchor, position, scrolled = tab.place
        end = max(0, tab.note.document.characterCount() - 1)
        cursor = self.editor.textCursor()
        cursor.setPosition(min(anchor, end))
        cursor.setPosition(min(position, end), QtGui.QTextCursor.KeepAnchor)
        self.editor.setTextCursor(cursor)
        self.editor.verticalScrollBar().setValue(scrolled)

    def step(self, offset):
        """Goes to the next (+1) or previous (-1) tab, round."""
        if self.bar.count() > 1:
            self._switch((self.bar.currentIndex() + offset) % self.bar.count())

    # ------------------------------------------------------------ closing

    def close_tab(self, index=None):
        """Closes a tab (the current one when None); its note is saved and
        let go (tab_closed)."""
        index = self.bar.currentIndex() if index is None else index
        if not 0 <= index < self.bar.count():
            return
        tab = self.bar.tabData(index)
        if tab is self.current:
            self._leave(tab)
        self._remove(index, tab, closed=True)

    def forget(self, note=None, key=None):
        """A note was let go elsewhere (deleted, closed with the session):
        its tab goes, without closing the note again."""
        for index, tab in enumerate(self.tabs()):
            if (note is not None and tab.note is note) or (key is not None and tab.key == key):
                tab.note = None
                self._remove(index, tab, closed=False)
                return

    def _remove(self, index, tab, closed):
        """Takes the tab at `index` away (`closed`: its note is let go by
        tab_closed); the tab after it, or else the one before, is shown."""
        was_current = tab is self.current
        if was_current:
            self.current = None
        self.bar.blockSignals(True)
        try:
            self.bar.removeTab(index)
        finally:
            self.bar.blockSignals(False)
        if was_current:
            # Told once the tab is gone: the last tab closed leaves no note
            # in the editor, never the document of the note let go.
            self.current_changed.emit(None)
        if closed:
            self.tab_closed.emit(tab)
        if self.current is None and self.bar.count():
            self._switch(min(index, self.bar.count() - 1))
        self.changed.emit()

    def clear(self):
        """Every tab goes (the database is closed); the notes are the caller's."""
        self.current = None
        self.bar.blockSignals(True)
        try:
            while self.bar.count():
                self.bar.removeTab(0)
        finally:
            self.bar.blockSignals(False)

    # -------------------------------------------------------------- labels

    def refresh_labels(self):
        for index, tab in enumerate(self.tabs()):
            if self.bar.tabText(index) != tab.label:
                self.bar.setTabText(index, tab.label)
            title = tab.note.title if tab.note is not None else tab.title
            if self.bar.tabToolTip(index) != title:
                self.bar.setTabToolTip(index, title)

    def eventFilter(self, watched, event):
        # A middle click on a tab closes it, as in browsers.
        if watched is self.bar and event.type() == QtCore.QEvent.MouseButtonRelease \
                and event.button() == QtCore.Qt.MiddleButton:
            index = self.bar.tabAt(event.pos())
            if index >= 0:
                self.close_tab(index)
                return True
        return super().eventFilter(watched, event)
