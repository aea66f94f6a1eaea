# SPDX-License-Identifier: GPL-3.0-or-later
"""The search index of the open database: started once asked for (a
moment after the window is up, start_soon; a search asks at once), told
of what the session says changed, and made anew for a file put in the
database's place.  Where there can be none (a table without rowids, which
the index counts by, or no place to keep it) there is no driver, and the
search reads the notes itself."""

from PyQt5 import QtCore

from ..store import StoreError

START_MS = 1500  # the search index is looked after once the window is up


class IndexKeeper(QtCore.QObject):
    # The index of the database is up: the IndexDriver.
    started = QtCore.pyqtSignal(object)

    def __init__(self, teller, parent=None):
        super().__init__(parent)
        self.teller = teller
        self.session = None
        self.driver = None  # index_driver.IndexDriver, once started
        self.timer = QtCore.QTimer(self)
        self.timer.setSingleShot(True)
        self.timer.setInterval(START_MS)
        self.timer.timeout.connect(self.start)

    def use(self, session):
        """Keeps the index of `session`'s database (None: no database)."""
        if self.session is not None:
            for signal, slot in self._listening():
                signal.disconnect(slot)
        self.stop()
        self.timer.stop()
        self.session = session
        if session is not None:
            for signal, slot in self._listening():
                signal.connect(slot)

    def _listening(self):
        session = self.session
        return ((session.notes_touched, self._touched),
                (session.changed_elsewhere, self._changed_elsewhere),
                (session.file_replaced, self._file_replaced))

    def start_soon(self):
        """Starts the index in a moment (the window is on screen), where it
        is not started or about to be."""
        if self.session is not None and self.driver is None and not self.timer.isActive():
            self.timer.start()

    def start(self):
        """The driver, started now where it was not; None where there can be none."""
        if self.driver is None and self.session is not None \
                and self.session.store.keys.by_rowid:
            from .index_driver import IndexDriver  # its thread is not needed at start-up

            try:
                self.driver = IndexDriver(self.session.path, parent=self)
            except StoreError as error:
                self.teller.warn("index", f"{error} Notes are searched without it.")
                return None
            self.started.emit(self.driver)
        return self.driver

    def stop(self):
        if self.driver is not None:
            self.driver.close()
            self.driver.deleteLater()
            self.driver = None

    def _touched(self, keys):
        if self.driver is not None:
            for key in keys:
                self.driver.note_changed(key)

    def _changed_elsewhere(self):
        if self.driver is not None:
            self.driver.outside_change()

    def _file_replaced(self):
        if self.driver is not None:
            # The index belongs to the file, and this is another one.
            self.stop()
            self.start()
