# SPDX-License-Identifier: GPL-3.0-or-later
"""What the status bar says about the editor: the words and characters of
the note and of the selection, and the zoom when it is not 100 %.

The counts are made again a moment after the text or the selection
changes, not at every keystroke: on a long note a count costs more than
the keystroke itself."""

from PyQt5 import QtCore

COUNT_DELAY_MS = 200


class EditorStatus(QtCore.QObject):
    def __init__(self, editor, counts_label, zoom_label, parent=None):
        super().__init__(parent)
        self.editor = editor
        self.counts_label = counts_label
        self.zoom_label = zoom_label
        self.timer = QtCore.QTimer(self)
        self.timer.setSingleShot(True)
        self.timer.setInterval(COUNT_DELAY_MS)
        self.timer.timeout.connect(self.show_counts)
        editor.textChanged.connect(self.count_soon)
        editor.selectionChanged.connect(self.count_soon)
        # Another note shown: it is painted first, then counted (a long
        # note takes milliseconds to count, and tabs are switched quickly).
        editor.documentChanged.connect(self.count_soon)
        editor.zoomChanged.connect(self.show_zoom)
        self.show_zoom(editor.zoom_percent)

    def count_soon(self):
        if not self.timer.isActive():
            self.timer.start()

    def show_counts(self):
        self.timer.stop()
        editor = self.editor
        self.counts_label.setText("" if editor.showing_notice else editor.counts_text())

    def show_zoom(self, percent):
        self.zoom_label.setText("" if percent == 100 else f"{percent} %")
        self.zoom_label.setToolTip("Zoom (Ctrl+0: actual size)")
