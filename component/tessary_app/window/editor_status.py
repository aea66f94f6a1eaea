# SPDX-License-Identifier: GPL-3.0-or-later
"""What the status bar says about the editor: the words and characters of
the note and of the selection, and the zoom when it is not 100 %.

The counts are made again once the text or the selection has stopped
changing for a moment (and every few seconds while it goes on), not at
every keystroke: the selection's count, and the first count of a long
note, cost far more than the keystroke itself (30 ms for 2 MB); after
that, a note's count takes its changed paragraphs again (editing.counts)."""

from PyQt5 import QtCore

COUNT_DELAY_MS = 300  # after the last change
COUNT_LONGEST_MS = 2000  # at most, while changes go on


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
        self.longest = QtCore.QTimer(self)
        self.longest.setSingleShot(True)
        self.longest.setInterval(COUNT_LONGEST_MS)
        self.longest.timeout.connect(self.show_counts)
        editor.textChanged.connect(self.count_soon)
        editor.selectionChanged.connect(self.count_soon)
        # Another note shown: it is painted first, then counted (a long
        # note takes milliseconds to count, and tabs are switched quickly).
        editor.documentChanged.connect(self.count_soon)
        editor.zoomChanged.connect(self.show_zoom)
        self.show_zoom(editor.zoom_percent)

    def count_soon(self):
        self.timer.start()
        if not self.longest.isActive():
            self.longest.start()

    def show_counts(self):
        self.timer.stop()
        self.longest.stop()
        editor = self.editor
        self.counts_label.setText("" if editor.showing_notice else editor.counts_text())

    def show_zoom(self, percent):
        self.zoom_label.setText("" if percent == 100 else f"{percent} %")
        self.zoom_label.setToolTip("Zoom (Ctrl+0: actual size)")
