# SPDX-License-Identifier: GPL-3.0-or-later
"""When the open database is copied, and the work that runs beside the
window: one worker thread (backup_folder.BackupWorker) that runs one job
at a time, in the order asked, and tells the window's thread when each
ends.  No widgets.

- The daily copy: when the database is opened and no copy of Tessary's
  own was made in the last 24 hours (the first start on a database makes
  the first), and, while it stays open, as soon as a day has passed since
  the last (looked at every hour).
- A copy that fails its check may come from a damaged database: the
  database itself is checked then, and found damaged it is said so.
- Other jobs (a copy on request, a restore, the check of a big database
  at opening, a recovery of notes) wait for the one that runs.

stop() waits for the job that runs: a copy is never cut off by the end of
the runtime.
"""

import collections

from PyQt5 import QtCore

from .backup_folder import BackupFolder, BackupWorker
from ..store.integrity import CheckResult, CheckStopper, check_database

LOOK_EVERY_MS = 60 * 60 * 1000

Job = collections.namedtuple("Job", "work done")


class BackupSchedule(QtCore.QObject):
    # The daily copy was made (backup_folder.Copy; one kept aside has a problem).
    made = QtCore.pyqtSignal(object)
    # The daily copy could not be made (StoreError).
    failed = QtCore.pyqtSignal(object)
    # The database failed its check (integrity.CheckResult).
    damaged = QtCore.pyqtSignal(object)
    # From the worker's thread to the window's: (job, result, error).
    _ended = QtCore.pyqtSignal(object, object, object)

    def __init__(self, database_path, parent=None, root=None):
        super().__init__(parent)
        self.database_path = database_path
        self.folder = BackupFolder(database_path, root=root)
        self.worker = BackupWorker()
        self.waiting = collections.deque()
        self.running = None
        self.stopped = False
        self.closing = CheckStopper()  # stops a check of the database, never a copy
        self.timer = QtCore.QTimer(self)
        self.timer.setInterval(LOOK_EVERY_MS)
        self.timer.timeout.connect(self.copy_if_due)
        self._ended.connect(self._on_ended)

    def start(self):
        """The database is open: the daily copy from now on, after the
        copies left unfinished by an earlier run are cleared away."""
        self.folder.closing.clear()
        self.folder.remove_leftovers()
        self.copy_if_due()
        self.timer.start()

    def stop(self):
        """No more jobs; waits for the one that runs."""
        self.stopped = True
        self.folder.closing.set()
        self.closing.stop()
        self.timer.stop()
        self.waiting.clear()
        self.worker.wait()

    @property
    def busy(self):
        return self.running is not None or bool(self.waiting)

    # ---------------------------------------------------------------- jobs

    def run(self, work, done):
        """Runs `work()` in the worker after the jobs before it; then
        `done(result, error)` on the window's thread (error: StoreError or
        None)."""
        if self.stopped:
            return
        self.waiting.append(Job(work, done))
        self._next()

    def _next(self):
        if self.running is not None or not self.waiting:
            return
        job = self.running = self.waiting.popleft()
        self.worker.start(job.work, lambda result, error: self._ended.emit(job, result, error))

    def _on_ended(self, job, result, error):
        self.worker.wait()  # the thread has ended, or is about to
        self.running = None
        if not self.stopped:
            job.done(result, error)
        self._next()

    # ---------------------------------------------------------- daily copy

    def copy_if_due(self):
        if self.stopped or any(job.work == self._daily for job in self.waiting) or (
                self.running is not None and self.running.work == self._daily):
            return
        try:
            due = self.folder.due()
        except OSError:
            due = True  # making it will say what is wrong
        if due:
            self.run(self._daily, self._daily_done)

    def _daily(self):
        """(copy, the database's own check where the copy was kept aside)."""
        copy = self.folder.make("daily")
        return copy, (check_database(self.database_path) if copy.aside else None)

    def _daily_done(self, result, error):
        if error is not None:
            self.failed.emit(error)
            if error.kind == "damaged":
                # SQLite could not read all of the database to copy it.
                self.damaged.emit(CheckResult(False, None, str(error), True))
            return
        copy, database_check = result
        self.made.emit(copy)
        if database_check is not None and database_check.damaged:
            self.damaged.emit(database_check)

    def check_database(self, done):
        """Checks the database in the worker (a big file, at opening);
        done(CheckResult)."""
        self.run(lambda: check_database(self.database_path, stopper=self.closing),
                 lambda result, _error: done(result))
