# SPDX-License-Identifier: GPL-3.0-or-later
"""Keeps the search index of the open database up to date without ever
making the window wait: passes over the notes run in a worker thread (or,
where threads are not wanted, a chunk at a time from the event loop), and
say how far they have come.

The window's thread searches and asks for backlinks through a connection
of its own to the index (see store.note_index); everything that writes
the index (passes, and the notes that Tessary itself changed, read again
from the database) goes to the worker, in the order asked.  A damaged
index is thrown away and made anew.
"""

from PyQt5 import QtCore

from ..store import StoreError
from ..store.note_index import IndexDamaged, NoteIndex, NoteSource, SearchResult

RETRY_MS = 1000  # after the database could not be read (another program's lock)


class IndexWorker(QtCore.QObject):
    """What writes the index: lives in the worker thread (or the window's)."""

    progress = QtCore.pyqtSignal(int, int)  # rowid reached, highest rowid of the pass
    finished = QtCore.pyqtSignal()  # a pass is complete
    changed = QtCore.pyqtSignal()  # what searches find may differ now
    damaged = QtCore.pyqtSignal()
    failed = QtCore.pyqtSignal(str)  # a sentence

    def __init__(self, open_index, database_path):
        super().__init__()
        self.open_index = open_index  # gives the worker's own NoteIndex
        self.database_path = database_path
        self.index = None
        self.source = None
        self.work = None  # the pass under way
        self.again = False  # another program changed notes during the pass
        self.timer = None
        self.retry = None

    @QtCore.pyqtSlot()
    def begin(self):
        """Opens the worker's connection to the index, in its own thread."""
        self.timer = QtCore.QTimer(self)
        self.timer.setSingleShot(True)
        self.timer.timeout.connect(self.step)
        self.retry = QtCore.QTimer(self)
        self.retry.setSingleShot(True)
        self.retry.setInterval(RETRY_MS)
        self.retry.timeout.connect(self.start_pass)
        try:
            self.index = self.open_index()
            wanted = self.index.needs_pass()
        except IndexDamaged:
            self.damaged.emit()
            return
        if wanted:
            self.start_pass()
        else:
            self.finished.emit()  # the index matches the database as it is

    @QtCore.pyqtSlot()
    def end(self):
        for timer in (self.timer, self.retry):
            if timer is not None:
                timer.stop()
        for connection in (self.source, self.index):
            if connection is not None:
                connection.close()
        self.source = self.index = self.work = None

    @QtCore.pyqtSlot()
    def start_pass(self):
        if self.index is None:
            return
        if self.work is not None:
            self.again = True
            return
        try:
            if self.source is None:
                self.source = NoteSource(self.database_path)
            self.index.changed_elsewhere()
            self.work = self.index.start_pass(self.source)
        except IndexDamaged:
            self.damaged.emit()
            return
        except StoreError as error:
            self.failed.emit(f"The search index is not up to date: {error}.")
            self.retry.start()
            return
        self.timer.start(0)

    @QtCore.pyqtSlot()
    def step(self):
        if self.work is None:
            return
        try:
            finished = self.work.step()
        except IndexDamaged:
            self.work = None
            self.damaged.emit()
            return
        except StoreError as error:
            # The database cannot be read now: the chunk is tried again soon.
            self.failed.emit(f"The search index is not up to date: {error}.")
            self.timer.start(RETRY_MS)
            return
        progress = self.work.progress
        reached = progress.highest if finished else progress.rowid
        self.progress.emit(min(reached, progress.highest), progress.highest)
        if self.work.changed:
            self.work.changed = 0
            self.changed.emit()
        if not finished:
            self.timer.start(0)
            return
        self.work = None
        if self.again:
            self.again = False
            self.start_pass()
            return
        self.finished.emit()

    @QtCore.pyqtSlot(int)
    def note_changed(self, rowid):
        if self.index is None:
            return
        try:
            if self.source is None:
                self.source = NoteSource(self.database_path)
            self.index.refresh(self.source, rowid)
        except IndexDamaged:
            self.damaged.emit()
            return
        except StoreError as error:
            self.failed.emit(f"The search index is not up to date: {error}.")
            return
        self.changed.emit()


class IndexDriver(QtCore.QObject):
    """The search index of one database, for the window and the session.

    Searches (search, backlinks, excerpt) answer at once from what is
    indexed; progress and ready say how the index is coming along.
    """

    progress = QtCore.pyqtSignal(int, int)  # rowid reached, highest rowid of the pass
    ready = QtCore.pyqtSignal()  # the index matches the database
    changed = QtCore.pyqtSignal()  # results may differ: search again
    problem = QtCore.pyqtSignal(str)  # a sentence for the status bar

    # Asks the worker, in its thread.
    _begin = QtCore.pyqtSignal()
    _end = QtCore.pyqtSignal()
    _pass = QtCore.pyqtSignal()
    _changed = QtCore.pyqtSignal(int)

    def __init__(self, database_path, folder=None, threaded=True, parent=None):
        super().__init__(parent)
        self.database_path = database_path
        self.folder = folder
        self.threaded = threaded
        self.thread = None
        self.worker = None
        self.index = None
        # False until the worker has said that the index matches the database
        # (a pass finished, or none was needed): until then the index may
        # answer for a file that has changed since (rule 2 of note_index).
        self.settled = False
        self._start()
        # Every thread ends before the runtime does, even when the window
        # forgets to close the index.
        QtCore.QCoreApplication.instance().aboutToQuit.connect(self.close)

    def _start(self):
        self.settled = False
        self.index = NoteIndex.open(self.database_path, self.folder)
        if self.index.problem:
            QtCore.QTimer.singleShot(0, lambda problem=self.index.problem: self.problem.emit(
                problem))
        shared = self.index
        self.worker = IndexWorker(lambda: NoteIndex.open_again(shared), self.database_path)
        if self.threaded:
            self.thread = QtCore.QThread(self)
            self.thread.setObjectName("tessary-index")
            self.worker.moveToThread(self.thread)
            self.thread.finished.connect(self.worker.deleteLater)
        worker = self.worker
        for signal, slot in ((self._begin, worker.begin), (self._pass, worker.start_pass),
                             (self._changed, worker.note_changed)):
            signal.connect(slot)
        # Closing waits for the chunk under way, and for the worker's connections.
        self._end.connect(worker.end, QtCore.Qt.BlockingQueuedConnection if self.threaded
                          else QtCore.Qt.DirectConnection)
        worker.progress.connect(self._on_progress)
        worker.finished.connect(self._on_finished)
        worker.changed.connect(self.changed)
        worker.failed.connect(self.problem)
        worker.damaged.connect(self._rebuild, QtCore.Qt.QueuedConnection)
        if self.thread is not None:
            self.thread.start(QtCore.QThread.LowPriority)
        self._begin.emit()

    def _stop(self):
        if self.worker is None:
            return
        if self.thread is not None:
            self._end.emit()
            self.thread.quit()
            self.thread.wait()
            self.thread.deleteLater()
            self.thread = None
        else:
            self.worker.end()
            self.worker.deleteLater()
        self.worker = None
        self.index.close()

    def close(self):
        """Ends the worker and closes the index: call before the runtime ends."""
        self._stop()

    def _rebuild(self):
        """The index is damaged: made anew from nothing."""
        if self.worker is None:
            return
        path = self.index.path
        self._stop()
        NoteIndex.discard(path)
        self._start()

    def _on_finished(self):
        self.settled = True
        self.ready.emit()

    def _on_progress(self, rows_read, highest):
        self.progress.emit(rows_read, highest)

    # ------------------------------------------------------------- asking

    @property
    def complete(self):
        try:
            return self.settled and self.index.complete
        except StoreError:
            return False

    def search(self, query, limit=50):
        """A store.note_index.SearchResult; empty while the index is unusable."""
        result = self._read(lambda: self.index.search(query, limit),
                            SearchResult([], 0, False, [], False))
        return result._replace(complete=result.complete and self.settled)

    def backlinks(self, doc_key):
        return self._read(lambda: self.index.backlinks(doc_key), [])

    def titles(self):
        return self._read(lambda: self.index.titles(), [])

    def excerpt(self, rowid, terms):
        return self._read(lambda: self.index.excerpt(rowid, terms), ("", []))

    def _read(self, ask, otherwise):
        try:
            return ask()
        except IndexDamaged:
            QtCore.QTimer.singleShot(0, self._rebuild)
        except StoreError as error:
            self.problem.emit(f"The search index cannot be read: {error}.")
        return otherwise

    # ------------------------------------------------------------- telling

    def note_changed(self, key):
        """Tessary saved, renamed, made, restored or deleted note `key` (a
        NoteKey): the worker indexes it again as the database has it."""
        self._changed.emit(key.rowid)

    def outside_change(self):
        """Another program changed the database (its data_version moved)."""
        self.settled = False
        self._pass.emit()
