# SPDX-License-Identifier: GPL-3.0-or-later
"""What the lists of notes share: the tree, the search's results and the
choosers."""

from PyQt5 import QtCore, QtWidgets


class MiddleClickOpensTab:
    """For a view of notes: a middle click asks for the note under the
    pointer in a tab of its own (tab_requested), leaving the note shown
    where it is.  The view gives key_at(position)."""

    def mousePressEvent(self, event):
        if event.button() == QtCore.Qt.MiddleButton:
            event.accept()
            return
        super().mousePressEvent(event)

    def mouseReleaseEvent(self, event):
        if event.button() == QtCore.Qt.MiddleButton:
            key = self.key_at(event.pos())
            if key is not None:
                self.tab_requested.emit(key)
                event.accept()
                return
        super().mouseReleaseEvent(event)


def paint_without_text(delegate, painter, option, index):
    """The row as the style draws it (background, selection, focus), with
    no text: the delegate paints its own."""
    style_option = QtWidgets.QStyleOptionViewItem(option)
    delegate.initStyleOption(style_option, index)
    style_option.text = ""
    widget = option.widget
    style = widget.style() if widget is not None else QtWidgets.QApplication.style()
    style.drawControl(QtWidgets.QStyle.CE_ItemViewItem, style_option, painter, widget)
