# SPDX-License-Identifier: GPL-3.0-or-later
"""The notes of the open database as an item model, and the filter that
the search puts in front of it.

The items are Qt's own (QStandardItemModel): a list view of 10,000 notes
asks the model about every note each time it lays the list out, and
answers given in Python would cost a search many milliseconds a
keystroke.  For the same reason the search's filter reads a flag that
each item carries (MATCH_ROLE) rather than asking Python about each row.

Every note is an item under the invisible root, in the user's order; an
item may hold items of its own without the model being rewritten.  A big
database's notes are read a page at a time (canFetchMore/fetchMore), so
that its window comes up as fast as a small one's.  Titles change only
when the store has taken them: an edit in the view asks for a rename
(rename_requested), and the window sets the title once the database has it.
"""

from PyQt5 import QtCore, QtGui

from .store import StoreError

# Notes read at once; the rest of a big database a page at a time.
LIST_PAGE = 300

KEY_ROLE = QtCore.Qt.UserRole + 1  # the NoteKey of an item
MATCH_ROLE = QtCore.Qt.UserRole + 2  # "" where the search in force hides the note

# Editable: the view decides when a title is edited (F2, a double click).
# Never dropped on: a note dragged lands between notes (note_view).
NOTE_FLAGS = (QtCore.Qt.ItemIsSelectable | QtCore.Qt.ItemIsEnabled | QtCore.Qt.ItemIsEditable
              | QtCore.Qt.ItemIsDragEnabled | QtCore.Qt.ItemNeverHasChildren)
SHOWN = "1"


class NoteListModel(QtGui.QStandardItemModel):
    rename_requested = QtCore.pyqtSignal(object, str)  # NoteKey, the title typed
    fetch_failed = QtCore.pyqtSignal(object)  # StoreError of a page that could not be read
    fetched = QtCore.pyqtSignal()  # a page was read (after is None: it was the last)

    def __init__(self, parent=None):
        super().__init__(parent)
        self.invisibleRootItem().setFlags(QtCore.Qt.ItemIsDropEnabled)
        self.nodes = {}  # NoteKey -> QStandardItem
        self.by_rowid = {}  # rowid -> (NoteKey, QStandardItem)
        self.source = None  # reads the next page: (after, limit) -> ([NoteRow], after)
        self.after = None  # where the next page starts; None: everything was read
        # Pages are read only once the window is on screen, so that the first
        # paint never waits for them.
        self.fetching = False
        self.matches = None  # rowids the search in force found, or None

    def setData(self, index, value, role=QtCore.Qt.EditRole):
        if index.isValid() and role == QtCore.Qt.EditRole:
            self.rename_requested.emit(self.key_of(index), str(value))
            # The title shown changes once the database has taken it (set_title).
            return False
        return super().setData(index, value, role)

    def supportedDropActions(self):
        return QtCore.Qt.MoveAction

    # --------------------------------------------------------------- paging

    def canFetchMore(self, parent=QtCore.QModelIndex()):
        return not parent.isValid() and self.after is not None and self.source is not None \
            and self.fetching

    def fetchMore(self, parent=QtCore.QModelIndex()):
        """Reads the next page of a list that is read a page at a time."""
        if not self.canFetchMore(parent):
            return
        try:
            rows, after = self.source(self.after, LIST_PAGE)
        except StoreError as error:
            self.fetch_failed.emit(error)
            return
        self.after = after
        self._append(rows)
        self.fetched.emit()

    # -------------------------------------------------------------- content

    def _item(self, key, title):
        item = QtGui.QStandardItem(title)
        item.setData(key, KEY_ROLE)
        # Notes read while a search is in force wait until it is applied again.
        item.setData(self._shown(key), MATCH_ROLE)
        item.setFlags(NOTE_FLAGS)
        self.nodes[key] = item
        self.by_rowid[key.rowid] = (key, item)
        return item

    def set_notes(self, rows, source=None, after=None):
        """Shows `rows` (store.NoteRow); with `source` and `after`, the rest
        of the list is read from `source` a page at a time."""
        self.beginResetModel()
        self.blockSignals(True)
        try:
            self.setRowCount(0)
            self.nodes = {}
            self.by_rowid = {}
            root = self.invisibleRootItem()
            for row in rows:
                root.appendRow(self._item(row.key, row.title))
        finally:
            self.blockSignals(False)
        self.source, self.after = source, after
        self.endResetModel()

    def _append(self, rows):
        if rows:
            self.invisibleRootItem().appendRows([self._item(row.key, row.title) for row in rows])

    def update_notes(self, rows):
        """Shows `rows` if they differ from what is shown; True when they did."""
        if self.after is None and [(row.key, row.title) for row in rows] == self.rows():
            return False
        self.set_notes(rows)
        return True

    def add_note(self, key, title):
        self.invisibleRootItem().appendRow(self._item(key, title))
        return self.index_of(key)

    def remove_note(self, key):
        """Takes the note out; the row it had, or None."""
        item = self.nodes.pop(key, None)
        if item is None:
            return None
        self.by_rowid.pop(key.rowid, None)
        row = item.row()
        self.removeRow(row, item.index().parent())
        return row

    def set_title(self, key, title):
        item = self.nodes.get(key)
        if item is not None and item.text() != title:
            item.setText(title)

    def move_note(self, key, place):
        """Moves the note to `place` among its siblings (counted before the
        move); False when that changes nothing.  Views see the note leave
        and come back (QStandardItemModel cannot move rows in Qt 5)."""
        item = self.nodes.get(key)
        if item is None:
            return False
        row = item.row()
        if place in (row, row + 1):
            return False
        parent = item.parent() or self.invisibleRootItem()
        parent.insertRow(place if place < row else place - 1, parent.takeRow(row))
        return True

    # -------------------------------------------------------------- lookups

    def __contains__(self, key):
        return key in self.nodes

    def __len__(self):
        return len(self.nodes)

    def _children(self):
        root = self.invisibleRootItem()
        return [root.child(row) for row in range(root.rowCount())]

    def keys(self):
        """Every note's key, in list order."""
        return [item.data(KEY_ROLE) for item in self._children()]

    def rows(self):
        """(key, title) of every note, in list order."""
        return [(item.data(KEY_ROLE), item.text()) for item in self._children()]

    def title_of(self, key):
        item = self.nodes.get(key)
        return item.text() if item is not None else None

    def index_of(self, key):
        item = self.nodes.get(key)
        return item.index() if item is not None else QtCore.QModelIndex()

    @staticmethod
    def key_of(index):
        return index.data(KEY_ROLE) if index.isValid() else None

    def keys_with_doc_key(self, doc_key):
        return [key for key in self.nodes if key.doc_key == doc_key]

    # --------------------------------------------------------------- search

    def mark_matches(self, rowids):
        """Flags the notes whose rowid is in `rowids` (None: every note) as
        shown, touching only those whose flag changes."""
        before, self.matches = self.matches, rowids
        if rowids is None or before is None:
            changed = self.nodes.items()
        else:
            # Typing on narrows the search: few notes change, found by rowid.
            changed = [self.by_rowid[rowid] for rowid in rowids ^ before
                       if rowid in self.by_rowid]
        # Signals are blocked: the filter is applied once afterwards.
        self.blockSignals(True)
        try:
            for key, item in changed:
                item.setData(self._shown(key), MATCH_ROLE)
        finally:
            self.blockSignals(False)

    def _shown(self, key):
        return SHOWN if self.matches is None or key.rowid in self.matches else ""


class NoteFilter(QtCore.QSortFilterProxyModel):
    """Shows only the notes that the search in force found (all without one)."""

    def __init__(self, parent=None):
        super().__init__(parent)
        self.setFilterRole(MATCH_ROLE)
        self.setFilterFixedString(SHOWN)

    def set_matches(self, rowids):
        self.sourceModel().mark_matches(None if rowids is None else set(rowids))
        self.invalidateFilter()

    @property
    def matches(self):
        return self.sourceModel().matches

    @property
    def filtered(self):
        return self.matches is not None
