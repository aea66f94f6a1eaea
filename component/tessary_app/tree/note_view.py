# SPDX-License-Identifier: GPL-3.0-or-later
"""The tree of notes (the launcher's ui.tabMainL): titles renamed in place,
notes dragged onto a note (into it) or between notes, moved with
Alt+Up/Alt+Down, folders opened and closed, a middle click to open a
note in a tab of its own, files dropped on it to be imported.  It only
shows and forwards: the window stores.

Letters typed while the tree has the focus do not pick a note by its
title, as item views otherwise do: a writer who lost the focus without
noticing would go on typing into whatever note that picked.

No key typed into a title being edited is lost: the list may be read
again meanwhile (another program's change, a sync, a move), and its rows
changed under the editor, which Qt would close or fill with the title
stored."""

import contextlib

from PyQt5 import QtCore, QtGui, QtWidgets

from .note_model import KEY_ROLE
from ..widgets.note_rows import MiddleClickOpensTab
from ..store.tree import TOP

# Where a dragged note goes, relative to the note it was dropped on.
INTO, BEFORE, AFTER, LAST = "into", "before", "after", "last"


class TitleDelegate(QtWidgets.QStyledItemDelegate):
    """Edits titles in place.  Once the user has typed into the editor, the
    row changing meanwhile (its tooltip, its pin, a title read again) no
    longer puts the stored title back over what they typed."""

    def setEditorData(self, editor, index):
        if isinstance(editor, QtWidgets.QLineEdit) and editor.isModified():
            return
        super().setEditorData(editor, index)


def local_files(mime, importable):
    """The local files of a drop for which importable(path) holds, or []."""
    if not mime.hasUrls():
        return []
    paths = [url.toLocalFile() for url in mime.urls() if url.isLocalFile()]
    return [path for path in paths if importable(path)]


class NoteView(MiddleClickOpensTab, QtWidgets.QTreeView):
    current_note_changed = QtCore.pyqtSignal(object)  # NoteKey (None: no note)
    rename_requested = QtCore.pyqtSignal()  # a double click on a note
    # A note to move: its key, where (INTO, BEFORE, AFTER a note; LAST: the
    # end of the top level), and that note's key (None for LAST).
    move_requested = QtCore.pyqtSignal(object, str, object)
    tab_requested = QtCore.pyqtSignal(object)  # NoteKey: open it in a tab of its own
    folder_toggled = QtCore.pyqtSignal(object, bool)  # doc_key, open
    title_edit_ended = QtCore.pyqtSignal()
    files_dropped = QtCore.pyqtSignal(list)  # paths of files to import
    undo_requested = QtCore.pyqtSignal()  # Ctrl+Z in the list

    def __init__(self, notes):
        super().__init__()
        self.setObjectName("tabMainL")
        self.notes = notes  # the NoteTreeModel
        # Which dropped files can become notes: set by whoever imports them.
        self.importable = lambda path: False
        self.setModel(notes)
        self.setHeaderHidden(True)
        self.setUniformRowHeights(True)
        self.setIndentation(16)
        self.setExpandsOnDoubleClick(False)
        # Titles are edited only when the window says so (F2, a double click).
        self.setEditTriggers(QtWidgets.QAbstractItemView.NoEditTriggers)
        self.setSelectionMode(QtWidgets.QAbstractItemView.SingleSelection)
        self.setDragDropMode(QtWidgets.QAbstractItemView.InternalMove)
        self.setDefaultDropAction(QtCore.Qt.MoveAction)
        self.setDropIndicatorShown(True)
        self._quiet = 0
        self.editing = None  # the key of the note whose title is being edited
        # (key, text, typed into, cursor, selection start, selection length)
        # of a title editor closed while the model's rows change, to be
        # opened again.
        self._carried = None
        self.selectionModel().currentChanged.connect(self._current_changed)
        self.doubleClicked.connect(lambda _: self.rename_requested.emit())
        self.setItemDelegate(TitleDelegate(self))
        self.itemDelegate().closeEditor.connect(self._title_edit_ended)
        notes.reshaping.connect(self._carry_title_edit)
        self.expanded.connect(lambda index: self._toggled(index, True))
        self.collapsed.connect(lambda index: self._toggled(index, False))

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
        index = self.notes.index_of(key) if key is not None else QtCore.QModelIndex()
        with contextlib.ExitStack() as stack:
            if not announce:
                stack.enter_context(self.quietly())
            self.selectionModel().setCurrentIndex(
                index, QtCore.QItemSelectionModel.ClearAndSelect)
            if index.isValid():
                self.scrollTo(index)

    def shows_end(self):
        """True when the last note of the top level (or the empty space of an
        empty list) is within the view."""
        rows = self.notes.rowCount()
        if not rows:
            return True
        place = self.visualRect(self.notes.index(rows - 1, 0))
        return place.isValid() and self.viewport().rect().intersects(place)

    def near(self, doc_key, row):
        """The note that takes the place of one that left row `row` of the
        folder `doc_key`: the next in it, else the one before, else the
        folder's own note; None when there is none."""
        parent = self.notes.folder_item(doc_key)
        if parent is None:
            return None
        if parent.rowCount():
            return parent.child(min(row, parent.rowCount() - 1)).data(KEY_ROLE)
        return None if doc_key == TOP else self.notes.key_with_doc_key(doc_key)

    def edit_title(self, key):
        index = self.notes.index_of(key)
        if index.isValid():
            self.scrollTo(index)
            if self.edit(index, self.AllEditTriggers, None):
                self.editing = key

    def title_editor(self):
        """The line edit of the title being edited, or None."""
        if self.editing is None or self.state() != self.EditingState:
            return None
        editor = self.indexWidget(self.notes.index_of(self.editing))
        return editor if isinstance(editor, QtWidgets.QLineEdit) else None

    def _title_edit_ended(self, *_):
        self.editing = None
        self.title_edit_ended.emit()

    def _carry_title_edit(self, starting):
        """Closes the title editor, keeping what it holds, before the rows
        change (starting); opens it again on the same note after, as it was.
        Nothing is stored meanwhile: the title is taken when the user ends
        the editing, as always."""
        if starting:
            editor = self.title_editor()
            if editor is None:
                return
            self._carried = (self.editing, editor.text(), editor.isModified(),
                             editor.cursorPosition(), editor.selectionStart(),
                             len(editor.selectedText()))
            # The view's own slot: the delegate says nothing, so the editing
            # has not ended for the window, and nothing is committed.
            self.closeEditor(editor, QtWidgets.QAbstractItemDelegate.NoHint)
            return
        carried, self._carried = self._carried, None
        if carried is None:
            return
        key, text, modified, cursor, start, length = carried
        index = self.notes.index_of(key)
        editor = None
        if index.isValid():
            with self.quietly():
                self.selectionModel().setCurrentIndex(
                    index, QtCore.QItemSelectionModel.ClearAndSelect)
            self.scrollTo(index)
            if self.edit(index, self.AllEditTriggers, None):
                editor = self.title_editor()
        if editor is None:
            # The note left the list (another program deleted it).
            self._title_edit_ended()
            return
        editor.setText(text)
        editor.setModified(modified)
        if length:
            editor.setSelection(start, length)
        else:
            editor.setCursorPosition(cursor)

    def keyboardSearch(self, _text):
        # No note is picked by typing its title: see the module's docstring.
        pass

    # ------------------------------------------------------------- folders

    def _toggled(self, index, opened):
        key = self.notes.key_of(index)
        if key is not None:
            self.folder_toggled.emit(key.doc_key, opened)

    def open_folders(self, doc_keys):
        """Opens the folders of `doc_keys` that are in the model (reading
        their notes), quietly; those inside them as they are read."""
        with self.quiet_folders():
            for doc_key in doc_keys:
                item = self.notes.folder_item(doc_key)
                if item is not None and doc_key != TOP and not self.isExpanded(item.index()):
                    self.expand(item.index())

    @contextlib.contextmanager
    def quiet_folders(self):
        self.blockSignals(True)
        try:
            yield
        finally:
            self.blockSignals(False)

    def reveal(self, path):
        """Opens the folders of `path` (doc_keys from the top level down),
        reading them as needed, so that the note inside them is shown."""
        for doc_key in path:
            item = self.notes.folder_item(doc_key)
            if item is None:
                return
            if not self.isExpanded(item.index()):
                self.expand(item.index())

    def keyPressEvent(self, event):
        # Undo in the list is the list's: the last delete (Notes > Undo Delete).
        if event.matches(QtGui.QKeySequence.Undo) and self.state() != self.EditingState:
            self.undo_requested.emit()
            event.accept()
            return
        super().keyPressEvent(event)

    # ---------------------------------------------------------------- order

    def move_current(self, step):
        """Moves the selected note one place up (-1) or down (+1) among the
        notes of its folder; False when it cannot move."""
        key = self.current_key()
        if key is None:
            return False
        siblings = self.notes.siblings(key)
        at = siblings.index(key) + step
        if not 0 <= at < len(siblings):
            return False
        self.move_requested.emit(key, BEFORE if step < 0 else AFTER, siblings[at])
        return True

    # Files dragged in from outside are imported as new notes.

    def dragEnterEvent(self, event):
        if event.source() is None and local_files(event.mimeData(), self.importable):
            event.setDropAction(QtCore.Qt.CopyAction)
            event.accept()
            return
        super().dragEnterEvent(event)

    def dragMoveEvent(self, event):
        if event.source() is None and local_files(event.mimeData(), self.importable):
            event.setDropAction(QtCore.Qt.CopyAction)
            event.accept()
            return
        super().dragMoveEvent(event)
        target = self.notes.key_of(self.indexAt(event.pos()))
        if event.source() is self and target is not None and target == self.current_key():
            event.ignore()

    def dropEvent(self, event):
        files = local_files(event.mimeData(), self.importable) if event.source() is None else []
        if files:
            event.setDropAction(QtCore.Qt.CopyAction)
            event.accept()
            self.files_dropped.emit(files)
            return
        # The model takes nothing (NoteTreeModel.dropMimeData): the window
        # asks the store, and shows the move once the store has it.
        key = self.current_key()
        index = self.indexAt(event.pos())
        target = self.notes.key_of(index)
        position = self.dropIndicatorPosition()
        request = None
        if event.source() is self and key is not None and target != key:
            if target is None or position == self.OnViewport:
                request = (key, LAST, None)
            elif position == self.OnItem:
                request = (key, INTO, target)
            elif position == self.BelowItem and self.isExpanded(index) \
                    and self.notes.rowCount(index):
                # Below an open folder's own row is above its first note.
                request = (key, BEFORE, self.notes.key_of(self.notes.index(0, 0, index)))
            else:
                request = (key, BEFORE if position == self.AboveItem else AFTER, target)
        super().dropEvent(event)  # ends the drag in the view
        # Not a move for Qt, which would take the dragged row out itself.
        event.setDropAction(QtCore.Qt.IgnoreAction)
        event.accept()
        if request is not None:
            self.move_requested.emit(*request)

    # ----------------------------------------------------------------- tabs

    def key_at(self, position):
        return self.notes.key_of(self.indexAt(position))
