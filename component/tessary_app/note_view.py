# SPDX-License-Identifier: GPL-3.0-or-later
"""The list of notes (the launcher's ui.tabMainL): the notes model through
the search's filter, titles renamed in place, notes moved by dragging or
with Alt+Up/Alt+Down.  It only shows and forwards: the window stores.

Letters typed while the list has the focus do not pick a note by its
title, as item views otherwise do: a writer who lost the focus without
noticing would go on typing into whatever note that picked."""

import contextlib

from PyQt5 import QtCore, QtWidgets

from .note_model import NoteFilter


class NoteView(QtWidgets.QTreeView):
    current_note_changed = QtCore.pyqtSignal(object)  # NoteKey (None: no note)
    rename_requested = QtCore.pyqtSignal()  # a double click on a note
    moved = QtCore.pyqtSignal(object, int)  # NoteKey, place among all notes
    title_edit_ended = QtCore.pyqtSignal()

    def __init__(self, notes):
        super().__init__()
        self.setObjectName("tabMainL")
        self.notes = notes  # the NoteListModel
        self.shown = NoteFilter(self)
        self.shown.setSourceModel(notes)
        self.setModel(self.shown)
        self.setHeaderHidden(True)
        self.setRootIsDecorated(False)
        self.setUniformRowHeights(True)
        # Titles are edited only when the window says so (F2, a double click).
        self.setEditTriggers(QtWidgets.QAbstractItemView.NoEditTriggers)
        self.setSelectionMode(QtWidgets.QAbstractItemView.SingleSelection)
        self.setDragDropMode(QtWidgets.QAbstractItemView.InternalMove)
        self.setDefaultDropAction(QtCore.Qt.MoveAction)
        self._quiet = 0
        self.selectionModel().currentChanged.connect(self._current_changed)
        self.doubleClicked.connect(lambda _: self.rename_requested.emit())
        self.itemDelegate().closeEditor.connect(lambda *_: self.title_edit_ended.emit())

    # ------------------------------------------------------------- current

    def _current_changed(self, current, _previous):
        if not self._quiet:
            self.current_note_changed.emit(self.notes.key_of(current))

    @contextlib.contextmanager
    def quietly(self):
        """Changes of the current note meanwhile are not announced."""
        self._quiet += 1
        try:
            yield
        finally:
            self._quiet -= 1

    def current_key(self):
        return self.notes.key_of(self.currentIndex())

    def select(self, key, announce=False):
        """Makes the note current (None: none), announcing the change only
        when asked to."""
        index = self.shown.mapFromSource(self.notes.index_of(key)) if key is not None \
            else QtCore.QModelIndex()
        with contextlib.ExitStack() as stack:
            if not announce:
                stack.enter_context(self.quietly())
            self.selectionModel().setCurrentIndex(
                index, QtCore.QItemSelectionModel.ClearAndSelect)
            if index.isValid():
                self.scrollTo(index)

    def shown_keys(self):
        """The keys of the notes the search lets through, in list order."""
        return [self.notes.key_of(self.shown.mapToSource(self.shown.index(row, 0)))
                for row in range(self.shown.rowCount())]

    def shown_near(self, place):
        """The first shown note from source row `place` on, else the last one
        before it; None when no note is shown."""
        keys = self.notes.keys()
        order = list(range(place, len(keys))) + list(range(place - 1, -1, -1))
        for row in order:
            if self.shown.filterAcceptsRow(row, QtCore.QModelIndex()):
                return keys[row]
        return None

    def edit_title(self, key):
        index = self.shown.mapFromSource(self.notes.index_of(key))
        if index.isValid():
            self.scrollTo(index)
            self.edit(index)

    def keyboardSearch(self, _text):
        # No note is picked by typing its title: see the module's docstring.
        pass

    # ---------------------------------------------------------------- order

    def move_current(self, step):
        """Moves the selected note one place up (-1) or down (+1); False when
        it cannot move (or a search filters the list)."""
        key = self.current_key()
        if key is None or self.shown.filtered:
            return False
        row = self.notes.index_of(key).row()
        target = row + step
        if not 0 <= target < len(self.notes):
            return False
        self.moved.emit(key, target if step < 0 else target + 1)
        return True

    def dropEvent(self, event):
        # Notes are never put inside another note: a drop on a note puts
        # the dragged one before it (upper half) or after it (lower half).
        key = self.current_key()
        target = self.indexAt(event.pos())
        if self.shown.filtered or event.source() is not self or key is None \
                or self.notes.key_of(self.shown.mapToSource(target)) == key:
            event.ignore()
            return
        event.setDropAction(QtCore.Qt.MoveAction)
        event.accept()
        if not target.isValid():
            place = len(self.notes)
        else:
            place = self.shown.mapToSource(target).row()
            if event.pos().y() > self.visualRect(target).center().y():
                place += 1
        self.moved.emit(key, place)
