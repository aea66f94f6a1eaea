# SPDX-License-Identifier: GPL-3.0-or-later
"""Resizing an image with the mouse: the image's lower right corner is a
handle (the pointer shows it); dragging it shows the new size as a frame,
and letting go gives the image that width, its height in proportion, in
one undo step."""

from PyQt5 import QtCore, QtGui, QtWidgets

from . import images

HANDLE = 10  # pixels round the corner that take the drag
MIN_WIDTH = 16


def image_rect(editor, position):
    """The image at document `position` on the screen (viewport), or None."""
    if not 0 <= position < editor.document().characterCount() - 1:
        return None  # the end of the text (the pointer below it): no character
    cursor = QtGui.QTextCursor(editor.document())
    cursor.setPosition(position)
    cursor.setPosition(position + 1, QtGui.QTextCursor.KeepAnchor)
    if not cursor.charFormat().isImageFormat():
        return None
    before = QtGui.QTextCursor(editor.document())
    before.setPosition(position)
    after = QtGui.QTextCursor(editor.document())
    after.setPosition(position + 1)
    left, right = editor.cursorRect(before), editor.cursorRect(after)
    if right.left() <= left.left():
        return None
    return QtCore.QRect(QtCore.QPoint(left.left(), right.top()),
                        QtCore.QPoint(right.left(), right.bottom()))


def image_under(editor, point):
    """(position, rect) of the image whose corner handle is at `point`."""
    near = editor.cursorForPosition(point).position()
    for position in (near - 1, near):
        if position < 0:
            continue
        rect = image_rect(editor, position)
        if rect is not None:
            corner = rect.bottomRight()
            if abs(point.x() - corner.x()) <= HANDLE and abs(point.y() - corner.y()) <= HANDLE:
                return position, rect
    return None


class ImageHandles(QtCore.QObject):
    """Watches the editor's viewport for drags of an image's corner."""

    def __init__(self, editor):
        super().__init__(editor)
        self.editor = editor
        self.dragging = None  # (position, rect) while a corner is dragged
        self.frame = QtWidgets.QRubberBand(QtWidgets.QRubberBand.Rectangle, editor.viewport())
        editor.viewport().installEventFilter(self)

    def eventFilter(self, watched, event):
        kind = event.type()
        if kind == QtCore.QEvent.MouseButtonPress and event.button() == QtCore.Qt.LeftButton \
                and not self.editor.isReadOnly():
            found = image_under(self.editor, event.pos())
            if found is not None:
                self.dragging = found
                self.frame.setGeometry(found[1])
                self.frame.show()
                return True
        elif kind == QtCore.QEvent.MouseMove:
            if self.dragging is not None:
                self.frame.setGeometry(self._new_rect(event.pos()))
                return True
            over = not self.editor.isReadOnly() and image_under(self.editor, event.pos())
            if over:
                watched.setCursor(QtCore.Qt.SizeFDiagCursor)
                return True
        elif kind == QtCore.QEvent.MouseButtonRelease and self.dragging is not None:
            rect = self._new_rect(event.pos())
            position = self.dragging[0]
            self.dragging = None
            self.frame.hide()
            cursor = QtGui.QTextCursor(self.editor.document())
            cursor.setPosition(position + 1)
            cursor.beginEditBlock()
            images.resize_image(cursor, rect.width())
            cursor.endEditBlock()
            return True
        return False

    def _new_rect(self, point):
        _, rect = self.dragging
        width = max(MIN_WIDTH, point.x() - rect.left())
        height = round(rect.height() * width / max(1, rect.width()))
        return QtCore.QRect(rect.left(), rect.top(), width, height)
