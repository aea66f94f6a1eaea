# SPDX-License-Identifier: GPL-3.0-or-later
"""The notes a search found, best first, in a list that takes the tree's
place while the search is in force: each with its title and a line of its
text around the first match (read only for the rows on screen)."""

from PyQt5 import QtCore, QtGui, QtWidgets

from ..widgets.note_rows import MiddleClickOpensTab, paint_without_text

EXCERPT_ROLE = QtCore.Qt.UserRole + 10
PLACE_ROLE = QtCore.Qt.UserRole + 11
KEY_ROLE = QtCore.Qt.UserRole + 1  # as in the tree (note_model.KEY_ROLE)


class SearchResultsModel(QtCore.QAbstractListModel):
    """Found notes as (NoteKey, title); `excerpt(key)` gives the line shown
    under a title, asked for when the row is first painted, and `place(key)`
    what is shown beside it (where the note is in the tree)."""

    def __init__(self, parent=None):
        super().__init__(parent)
        self.found = []
        self.excerpt = lambda key: ""
        self.place = lambda key: ""
        self._excerpts = {}

    def show(self, found, excerpt, place=None):
        self.beginResetModel()
        self.found = list(found)
        self.excerpt = excerpt
        if place is not None:
            self.place = place
        self._excerpts = {}
        self.endResetModel()

    def rowCount(self, parent=QtCore.QModelIndex()):
        return 0 if parent.isValid() else len(self.found)

    def data(self, index, role=QtCore.Qt.DisplayRole):
        if not index.isValid() or index.row() >= len(self.found):
            return None
        key, title = self.found[index.row()]
        if role in (QtCore.Qt.DisplayRole, QtCore.Qt.ToolTipRole):
            return title
        if role == KEY_ROLE:
            return key
        if role == EXCERPT_ROLE:
            if key not in self._excerpts:
                self._excerpts[key] = " ".join(self.excerpt(key).split())
            return self._excerpts[key]
        if role == PLACE_ROLE:
            return self.place(key)
        return None

    def keys(self):
        return [key for key, _ in self.found]


class ResultDelegate(QtWidgets.QStyledItemDelegate):
    """A title and, dimmed below it, the line of text that matched."""

    def sizeHint(self, option, index):
        size = super().sizeHint(option, index)
        return QtCore.QSize(size.width(), option.fontMetrics.height() * 2 + 8)

    def paint(self, painter, option, index):
        paint_without_text(self, painter, option, index)
        selected = option.state & QtWidgets.QStyle.State_Selected
        palette = option.palette
        text_colour = palette.color(QtGui.QPalette.HighlightedText if selected
                                    else QtGui.QPalette.Text)
        rect = option.rect.adjusted(6, 3, -6, -3)
        metrics = option.fontMetrics
        painter.save()
        title_font = QtGui.QFont(option.font)
        title_font.setBold(True)
        painter.setFont(title_font)
        painter.setPen(text_colour)
        title_metrics = QtGui.QFontMetrics(title_font)
        title = title_metrics.elidedText(
            index.data(QtCore.Qt.DisplayRole) or "", QtCore.Qt.ElideRight, rect.width())
        painter.drawText(rect.x(), rect.y() + metrics.ascent(), title)
        painter.setFont(option.font)
        dimmed = QtGui.QColor(text_colour)
        dimmed.setAlpha(150)
        painter.setPen(dimmed)
        place = index.data(PLACE_ROLE)
        if place:
            left = title_metrics.horizontalAdvance(title) + metrics.horizontalAdvance("  ")
            painter.drawText(rect.x() + left, rect.y() + metrics.ascent(), metrics.elidedText(
                place, QtCore.Qt.ElideLeft, max(0, rect.width() - left)))
        excerpt = metrics.elidedText(index.data(EXCERPT_ROLE) or "", QtCore.Qt.ElideRight,
                                     rect.width())
        painter.drawText(rect.x(), rect.y() + metrics.height() + metrics.ascent(), excerpt)
        painter.restore()


class SearchResultsView(MiddleClickOpensTab, QtWidgets.QListView):
    chosen = QtCore.pyqtSignal(object)  # NoteKey of the result made current
    tab_requested = QtCore.pyqtSignal(object)  # NoteKey: open it in a tab of its own

    def __init__(self, results):
        super().__init__()
        self.setObjectName("searchResults")
        self.results = results
        self.setModel(results)
        self.setItemDelegate(ResultDelegate(self))
        self.setUniformItemSizes(True)
        self.setSelectionMode(QtWidgets.QAbstractItemView.SingleSelection)
        self.setEditTriggers(QtWidgets.QAbstractItemView.NoEditTriggers)
        self.selectionModel().currentChanged.connect(
            lambda current, _previous: current.isValid() and self.chosen.emit(
                current.data(KEY_ROLE)))

    def current_key(self):
        index = self.currentIndex()
        return index.data(KEY_ROLE) if index.isValid() else None

    def focusInEvent(self, event):
        # Qt makes the first row current when the list takes the focus
        # without one (from the keyboard, or from the tree as it is hidden):
        # no choice of the reader's, so it opens nothing in the tab shown.
        quiet = not self.currentIndex().isValid()
        if quiet:
            self.selectionModel().blockSignals(True)
        try:
            super().focusInEvent(event)
        finally:
            if quiet:
                self.selectionModel().blockSignals(False)

    def select_row(self, row, announce=True):
        if not 0 <= row < self.results.rowCount():
            return
        index = self.results.index(row)
        if not announce:
            self.blockSignals(True)
            self.selectionModel().blockSignals(True)
        try:
            self.setCurrentIndex(index)
        finally:
            if not announce:
                self.blockSignals(False)
                self.selectionModel().blockSignals(False)
        self.scrollTo(index)

    def select_key(self, key):
        """Marks the result of note `key`, if it is one, without announcing it."""
        keys = self.results.keys()
        if key in keys:
            self.select_row(keys.index(key), announce=False)
        else:
            self.selectionModel().clearCurrentIndex()

    def key_at(self, position):
        index = self.indexAt(position)
        return index.data(KEY_ROLE) if index.isValid() else None
