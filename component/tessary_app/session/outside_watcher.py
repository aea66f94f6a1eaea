# SPDX-License-Identifier: GPL-3.0-or-later
"""Notices what other programs did to the open database: a commit
(PRAGMA data_version, which the connection's own commits leave alone), or
a file that the database's name no longer leads to (a sync tool or a
restore replaced it).  Looked at on a timer and whenever asked (the window
was activated); one signal says what was found."""

from PyQt5 import QtCore

from ..store import StoreError

WATCH_INTERVAL_MS = 1500

DATA, FILE = "data", "file"


class OutsideChangesWatcher(QtCore.QObject):
    changed = QtCore.pyqtSignal(str)  # DATA: another program committed; FILE: file replaced

    def __init__(self, store, parent=None):
        super().__init__(parent)
        self.store = store
        self.version = self._version()
        self.timer = QtCore.QTimer(self)
        self.timer.setInterval(WATCH_INTERVAL_MS)
        self.timer.timeout.connect(self.check)

    def _version(self):
        try:
            return self.store.data_version()
        except StoreError:
            return None

    def start(self):
        self.timer.start()

    def stop(self):
        self.timer.stop()

    def use(self, store):
        """Watches `store` from now on (the file was opened again)."""
        self.store = store
        self.version = None

    def look_again(self):
        """What was seen last could not be taken in: it counts as new next time."""
        self.version = None

    def check(self):
        if self.store.file_replaced():
            self.changed.emit(FILE)
            return
        version = self._version()
        if version is None or version == self.version:
            return  # busy (next time), or nothing new
        self.version = version
        self.changed.emit(DATA)
