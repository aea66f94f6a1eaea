# SPDX-License-Identifier: GPL-3.0-or-later
"""The notes of the open database as an item model, and the filter that
the search puts in front of it.

The model is a tree of nodes whose items are notes.  Today every note is a
child of the invisible root, in the user's order; a note may hold notes of
its own without the model being rewritten (index() and parent() already
walk the nodes).  A big database's notes are read a page at a time
(canFetchMore/fetchMore), so that its window comes up as fast as a small
one's.  Titles change only when the store has taken them: an edit in the
view asks for a rename (rename_requested), and the window sets the title
once the database has it.
"""

from PyQt5 import QtCore

from .store import NoteRow, StoreError

# Notes read at once; the rest of a big database a page at a time.
LIST_PAGE = 300

KEY_ROLE = QtCore.Qt.UserRole + 1  # the NoteKey of an item


class NoteNode:
    __slots__ = ("key", "title", "parent", "children")

    def __init__(self, key, title, parent):
        self.key = key
        self.title = title
        self.parent = parent
        self.children = []

    def row(self):
        return self.parent.children.index(self)


class NoteListModel(QtCore.QAbstractItemModel):
    rename_requested = QtCore.pyqtSignal(object, str)  # NoteKey, the title typed
    fetch_failed = QtCore.pyqtSignal(object)  # StoreError of a page that could not be read
    fetched = QtCore.pyqtSignal()  # a page was read (after is None: it was the last)

    def __init__(self, parent=None):
        super().__init__(parent)
        self.root = NoteNode(None, "", None)
        self.nodes = {}  # NoteKey -> NoteNode
        self.source = None  # reads the next page: (after, limit) -> ([NoteRow], after)
        self.after = None  # where the next page starts; None: everything was read
        # Pages are read only once the window is on screen, so that the first
        # paint never waits for them.
        self.fetching = False

    # ------------------------------------------------------------ structure

    def _node(self, index):
        return index.internalPointer() if index.isValid() else self.root

    def index(self, row, column=0, parent=QtCore.QModelIndex()):
        node = self._node(parent)
        if column != 0 or not 0 <= row < len(node.children):
            return QtCore.QModelIndex()
        return self.createIndex(row, 0, node.children[row])

    def parent(self, index=QtCore.QModelIndex()):
        if not index.isValid():
            return QtCore.QModelIndex()
        node = index.internalPointer().parent
        if node is self.root or node is None:
            return QtCore.QModelIndex()
        return self.createIndex(node.row(), 0, node)

    def rowCount(self, parent=QtCore.QModelIndex()):
        return len(self._node(parent).children)

    def columnCount(self, parent=QtCore.QModelIndex()):
        return 1

    def data(self, index, role=QtCore.Qt.DisplayRole):
        if not index.isValid():
            return None
        node = index.internalPointer()
        if role in (QtCore.Qt.DisplayRole, QtCore.Qt.EditRole):
            return node.title
        if role == KEY_ROLE:
            return node.key
        return None

    def flags(self, index):
        if not index.isValid():
            return QtCore.Qt.ItemIsDropEnabled
        # Editable: the view decides when a title is edited (F2, a double click).
        return (QtCore.Qt.ItemIsSelectable | QtCore.Qt.ItemIsEnabled
                | QtCore.Qt.ItemIsEditable | QtCore.Qt.ItemIsDragEnabled)

    def setData(self, index, value, role=QtCore.Qt.EditRole):
        if index.isValid() and role == QtCore.Qt.EditRole:
            self.rename_requested.emit(index.internalPointer().key, str(value))
        # The title shown changes once the database has taken it (set_title).
        return False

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

    def set_notes(self, rows, source=None, after=None):
        """Shows `rows` (store.NoteRow); with `source` and `after`, the rest
        of the list is read from `source` a page at a time."""
        self.beginResetModel()
        self.root.children = []
        self.nodes = {}
        for row in rows:
            self._add_node(row.key, row.title)
        self.source, self.after = source, after
        self.endResetModel()

    def _add_node(self, key, title):
        node = NoteNode(key, title, self.root)
        self.root.children.append(node)
        self.nodes[key] = node
        return node

    def _append(self, rows):
        if not rows:
            return
        first = len(self.root.children)
        self.beginInsertRows(QtCore.QModelIndex(), first, first + len(rows) - 1)
        for row in rows:
            self._add_node(row.key, row.title)
        self.endInsertRows()

    def update_notes(self, rows):
        """Shows `rows` if they differ from what is shown; True when they did."""
        if self.after is None and [(row.key, row.title) for row in rows] == self.rows():
            return False
        self.set_notes(rows)
        return True

    def add_note(self, key, title):
        self._append([NoteRow(key, title)])
        return self.index_of(key)

    def remove_note(self, key):
        """Takes the note out; the row it had, or None."""
        node = self.nodes.pop(key, None)
        if node is None:
            return None
        row = node.row()
        self.beginRemoveRows(QtCore.QModelIndex(), row, row)
        del node.parent.children[row]
        self.endRemoveRows()
        return row

    def set_title(self, key, title):
        node = self.nodes.get(key)
        if node is not None and node.title != title:
            node.title = title
            index = self.index_of(key)
            self.dataChanged.emit(index, index, [QtCore.Qt.DisplayRole, QtCore.Qt.EditRole])

    def move_note(self, key, place):
        """Moves the note to `place` among its siblings (counted before the
        move); False when that changes nothing."""
        node = self.nodes.get(key)
        if node is None:
            return False
        row = node.row()
        if place in (row, row + 1):
            return False
        parent = self.index_of(node.parent.key) if node.parent is not self.root \
            else QtCore.QModelIndex()
        if not self.beginMoveRows(parent, row, row, parent, place):
            return False
        siblings = node.parent.children
        del siblings[row]
        siblings.insert(place if place < row else place - 1, node)
        self.endMoveRows()
        return True

    # -------------------------------------------------------------- lookups

    def __contains__(self, key):
        return key in self.nodes

    def __len__(self):
        return len(self.nodes)

    def keys(self):
        """Every note's key, in list order."""
        return [node.key for node in self.root.children]

    def rows(self):
        """(key, title) of every note, in list order."""
        return [(node.key, node.title) for node in self.root.children]

    def title_of(self, key):
        node = self.nodes.get(key)
        return node.title if node is not None else None

    def index_of(self, key):
        node = self.nodes.get(key)
        if node is None:
            return QtCore.QModelIndex()
        return self.createIndex(node.row(), 0, node)

    @staticmethod
    def key_of(index):
        return index.data(KEY_ROLE) if index.isValid() else None

    def keys_with_doc_key(self, doc_key):
        return [key for key in self.nodes if key.doc_key == doc_key]


class NoteFilter(QtCore.QSortFilterProxyModel):
    """Shows only the notes that the search in force found (all without one)."""

    def __init__(self, parent=None):
        super().__init__(parent)
        self.matches = None  # rowids, or None: no search

    def set_matches(self, rowids):
        self.matches = None if rowids is None else set(rowids)
        self.invalidateFilter()

    @property
    def filtered(self):
        return self.matches is not None

    def filterAcceptsRow(self, row, parent):
        if self.matches is None:
            return True
        # Called for every note at each keystroke of a search: the nodes
        # are read directly rather than through index().
        node = parent.internalPointer() if parent.isValid() else self.sourceModel().root
        return node.children[row].key.rowid in self.matches
