# SPDX-License-Identifier: GPL-3.0-or-later
"""The list of notes (the launcher's ui.tabMainL): the notes model through
the search's filter, titles renamed in place, notes moved by dragging or
with Alt+Up/Alt+Down, files dropped on it to be imported.  It only shows
and forwards: the window stores.

Letters typed while the list has the focus do not pick a note by its
title, as item views otherwise do: a writer who lost the focus without
noticing would go on typing into whatever note that picked."""

import contextlib

from PyQt5 import QtCore, QtGui, QtWidgets

from .exchange.importing import kind_of
from .note_model import NoteFilter


def importable_files(mime):
    """The local files of a drop that can be imported as notes, or []."""
    if not mime.hasUrls():
        return []
    paths = [url.toLocalFile() for url in mime.urls() if url.isLocalFile()]
    return [path for path in paths if kind_of(path) is not None]


class NoteView(QtWidgets.QTreeView):
    current_note_changed = QtCore.pyqtSignal(object)  # NoteKey (None: no note)
    rename_requested = QtCore.pyqtSignal()  # a double click on a note
    moved = QtCore.pyqtSignal(object, int)  # NoteKey, place among all notes
    title_edit_ended = QtCore.pyqtSignal()
    files_dropped = QtCore.pyqtSignal(list)  # paths of files to import
    undo_requested = QtCore.pyqtSignal()  # Ctrl+Z in the list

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

    def shows(self, key):
        """True when the search lets the note `key` through."""
        return self.shown.mapFromSource(self.notes.index_of(key)).isValid()

    def first_shown(self):
        """The first note the search lets through, or None."""
        return self.notes.key_of(self.shown.mapToSource(self.shown.index(0, 0))) \
            if self.shown.rowCount() else None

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

    def keyPressEvent(self, event):
        # Undo in the list is the list's: the last delete (Notes > Undo Delete).
        if event.matches(QtGui.QKeySequence.Undo) and self.state() != self.EditingState:
            self.undo_requested.emit()
            event.accept()
            return
        super().keyPressEvent(event)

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

    # Files dragged in from outside are imported as new notes.

    def dragEnterEvent(self, event):
        if event.source() is None and importable_files(event.mimeData()):
            event.setDropAction(QtCore.Qt.CopyAction)
            event.accept()
            return
        super().dragEnterEvent(event)

    def dragMoveEvent(self, event):
        if event.source() is None and importable_files(event.mimeData()):
            event.setDropAction(QtCore.Qt.CopyAction)
            event.accept()
            return
        super().dragMoveEvent(event)

    def dropEvent(self, event):
        files = importable_files(event.mimeData()) if event.source() is None else []
        if files:
            event.setDropAction(QtCore.Qt.CopyAction)
            event.accept()
            self.files_dropped.emit(files)
            return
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
