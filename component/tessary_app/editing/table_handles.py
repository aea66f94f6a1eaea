# SPDX-License-Identifier: GPL-3.0-or-later
"""Column widths by dragging: the border between two columns of a table
takes the drag (the pointer shows it); a line shows where it goes, and
letting go gives the two columns their new shares of the table, in one
undo step.  The other columns keep theirs."""

from PyQt5 import QtCore, QtGui, QtWidgets

from . import tables

GRIP = 4  # pixels either side of a border that take the drag


def column_lefts(editor, table):
    """The left edge, on the screen (viewport), of each column of `table`
    and the table's right edge: len(columns) + 1 numbers."""
    lefts = []
    for column in range(table.columns()):
        cell = table.cellAt(0, column)
        if cell.column() != column:  # spanned: no border of its own here
            lefts.append(None)
            continue
        rect = editor.cursorRect(cell.firstCursorPosition())
        lefts.append(rect.left() - tables.PADDING - tables.BORDER)
    frame = editor.document().documentLayout().frameBoundingRect(table)
    scrolled = editor.horizontalScrollBar().value()
    right = round(frame.right() - table.format().rightMargin()) - scrolled
    return lefts + [right]


def border_under(editor, point):
    """(table, column left of the border, lefts) of the column border at
    `point`, or None."""
    table = editor.cursorForPosition(point).currentTable()
    if table is None or table.columns() < 2:
        return None
    top = editor.cursorRect(table.cellAt(0, 0).firstCursorPosition()).top()
    last = table.cellAt(table.rows() - 1, 0).lastCursorPosition()
    if not (top - GRIP <= point.y() <= editor.cursorRect(last).bottom() + GRIP * 2):
        return None
    lefts = column_lefts(editor, table)
    for column in range(1, table.columns()):
        if lefts[column] is not None and abs(point.x() - lefts[column]) <= GRIP:
            return table, column - 1, lefts
    return None


class TableHandles(QtCore.QObject):
    """Watches the editor's viewport for drags of a column border."""

    def __init__(self, editor):
        super().__init__(editor)
        self.editor = editor
        self.dragging = None  # (table, column, lefts) while a border is dragged
        self.line = QtWidgets.QRubberBand(QtWidgets.QRubberBand.Line, editor.viewport())
        editor.viewport().installEventFilter(self)

    def eventFilter(self, watched, event):
        kind = event.type()
        if kind == QtCore.QEvent.MouseButtonPress and event.button() == QtCore.Qt.LeftButton \
                and not self.editor.isReadOnly():
            found = border_under(self.editor, event.pos())
            if found is not None:
                self.dragging = found
                self._show_line(event.pos().x())
                return True
        elif kind == QtCore.QEvent.MouseMove:
            if self.dragging is not None:
                self._show_line(self._border_x(event.pos().x()))
                return True
            if not self.editor.isReadOnly() and border_under(self.editor, event.pos()):
                watched.setCursor(QtCore.Qt.SplitHCursor)
                return True
        elif kind == QtCore.QEvent.MouseButtonRelease and self.dragging is not None:
            x = self._border_x(event.pos().x())
            table, column, lefts = self.dragging
            self.dragging = None
            self.line.hide()
            self.resize(table, column, lefts, x)
            return True
        return False

    def _border_x(self, x):
        _, column, lefts = self.dragging
        low, high = lefts[column], next(v for v in lefts[column + 2:] if v is not None)
        return max(low + 8, min(high - 8, x))

    def _show_line(self, x):
        viewport = self.editor.viewport()
        self.line.setGeometry(QtCore.QRect(x, 0, 2, viewport.height()))
        self.line.show()

    def resize(self, table, column, lefts, x):
        """The border right of `column` moved to `x`: that column and the
        next share their width anew."""
        widths = tables.column_percents(table)
        low = lefts[column]
        high = next(v for v in lefts[column + 2:] if v is not None)
        if high <= low:
            return
        pair = widths[column] + widths[column + 1]
        share = pair * (x - low) / (high - low)
        widths[column], widths[column + 1] = share, pair - share
        cursor = QtGui.QTextCursor(table.cellAt(0, 0).firstCursorPosition())
        cursor.beginEditBlock()
        tables.set_percents(table, widths)
        cursor.endEditBlock()
