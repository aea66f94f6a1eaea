# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's part in the sync: File ▸ Sync…, and while a database that
was joined to a folder is open, a sync run soon after each change made
here and soon after another machine's records arrive.

The runs are made by a thread of their own (sync_once opens its own
connection), never the window's: what they apply reaches the window the
way any other program's change does, through the session's watch on the
file.  The status bar tells when the notes were last synced, what was held
back (with a button to let it go), or why the sync stopped.

It is given a getter of the open session, a Teller and its own action; it
gives the window its status widget to place."""

import threading
import time

from PyQt5 import QtCore, QtWidgets

from ..store import StoreError
from . import records
from .command_line import KEYRING_SERVICE, is_webdav, open_folder, passphrase_for
from .engine import SyncError, sync_once
from .joining import join, joined_folder
from .sync_dialog import SyncDialog
from .sync_place import warning_text
from .webdav import keep_password, usable_keyring

WATCH_MS = 250  # how often the session is looked at for changes made here
SEND_DELAY_SECONDS = 0.3  # changes made close together go in one run
# How often the folder is looked at for records of other machines: a
# folder on this machine is cheap to list; a server is asked less often.
LOCAL_POLL_SECONDS = 0.5
SERVER_POLL_SECONDS = 10.0
# After a failed run, the next one on its own comes this much later (a
# change made here, or the user, still starts one at once).
RETRY_SECONDS = 30.0
STOP_WAIT_SECONDS = 15.0
TOP = "tessary-sync/"

# Passphrases typed in this run of the program, for folders whose
# passphrase is not in a keyring: asked once per start, never written.
typed_passphrases = {}


def keyring_usable():
    return usable_keyring() is not None


class Messenger(QtCore.QObject):
    """Carries the thread's news to the window's thread (queued)."""

    ran = QtCore.pyqtSignal(object)  # SyncResult
    stopped = QtCore.pyqtSignal(str)  # why, in one sentence
    passphrase_needed = QtCore.pyqtSignal()  # the folder is encrypted, none was given


class SyncRunner:
    """The thread that syncs one database with one folder until ended."""

    def __init__(self, database_path, folder_text, passphrase, messenger):
        self.database_path = database_path
        self.folder_text = folder_text
        self.passphrase = passphrase
        self.messenger = messenger
        self.poll = SERVER_POLL_SECONDS if is_webdav(folder_text) else LOCAL_POLL_SECONDS
        self.wake = threading.Event()
        self.lock = threading.Lock()
        self.wanted_at = time.monotonic()  # the first run comes at once
        self.allow_trash = False
        self.ending = False
        self.thread = threading.Thread(target=self.run, name="tessary-sync", daemon=True)

    def start(self):
        self.thread.start()

    def request(self, allow_trash=False, delay=SEND_DELAY_SECONDS):
        with self.lock:
            soon = time.monotonic() + delay
            self.wanted_at = soon if self.wanted_at is None else min(self.wanted_at, soon)
            self.allow_trash = self.allow_trash or allow_trash
        self.wake.set()

    def end(self):
        """Stops the thread after the run it is in (a run is never cut off)."""
        self.ending = True
        self.wake.set()
        if self.thread.is_alive() and self.thread is not threading.current_thread():
            self.thread.join(STOP_WAIT_SECONDS)

    def _next_wait(self, failed):
        with self.lock:
            wanted_at = self.wanted_at
        wait = RETRY_SECONDS if failed else self.poll
        if wanted_at is not None:
            wait = min(wait, max(0.0, wanted_at - time.monotonic()))
        return wait

    def _take_request(self):
        with self.lock:
            if self.wanted_at is None or self.wanted_at > time.monotonic():
                return None
            allow_trash, self.allow_trash, self.wanted_at = self.allow_trash, False, None
            return allow_trash

    def run(self):
        folder, seen, failed = None, None, False
        while not self.ending:
            self.wake.wait(self._next_wait(failed))
            self.wake.clear()
            if self.ending:
                break
            allow_trash = self._take_request()
            try:
                if folder is None:
                    folder = open_folder(self.folder_text)
                if allow_trash is None:
                    if failed:
                        allow_trash = False  # the retry of a failed run
                    else:
                        names = frozenset(folder.names(TOP))
                        if names == seen:
                            continue
                result = sync_once(self.database_path, folder, passphrase=self.passphrase,
                                   allow_trash=allow_trash)
                seen = frozenset(folder.names(TOP))
                failed = False
                self._tell(self.messenger.ran, result)
            except (SyncError, StoreError, OSError) as error:
                if self.passphrase is None and folder is not None and is_encrypted(folder):
                    self.ending = True  # nothing to do until the passphrase is given
                    self._tell(self.messenger.passphrase_needed, None)
                    break
                failed, folder = True, None
                self._tell(self.messenger.stopped, str(error))
            except Exception as error:  # a fault of the sync itself: the window stays
                failed, folder = True, None
                self._tell(self.messenger.stopped,
                           f"the sync failed unexpectedly ({type(error).__name__}: {error})")

    def _tell(self, signal, value):
        try:
            signal.emit(*([] if value is None else [value]))
        except RuntimeError:  # the window is gone
            self.ending = True


def is_encrypted(folder):
    """True when the folder's key file says it is encrypted."""
    try:
        records.open_key_file(folder.read(records.KEY_FILE) or b"", None)
    except records.PassphraseNeeded:
        return True
    except (records.RecordError, OSError):
        pass
    return False


class SyncStatus(QtWidgets.QWidget):
    """The sync's place in the status bar: a line, and a button when there
    is something to do."""

    def __init__(self, parent=None):
        super().__init__(parent)
        self.setObjectName("syncStatus")
        layout = QtWidgets.QHBoxLayout(self)
        layout.setContentsMargins(0, 0, 0, 0)
        self.label = QtWidgets.QLabel()
        self.label.setObjectName("syncStatusLabel")
        self.label.setTextFormat(QtCore.Qt.PlainText)
        layout.addWidget(self.label)
        self.button = QtWidgets.QPushButton()
        self.button.setObjectName("syncStatusButton")
        self.button.hide()
        layout.addWidget(self.button)
        self.hide()


class SyncKeeper(QtCore.QObject):
    def __init__(self, session_getter, teller, action, parent=None):
        super().__init__(parent)
        self.session_getter = session_getter
        self.teller = teller
        self.action = action
        self.status = SyncStatus()
        self.status.button.clicked.connect(self.on_button)
        self.button_does = None
        self.messenger = Messenger(self)
        self.messenger.ran.connect(self.on_ran)
        self.messenger.stopped.connect(self.on_stopped)
        self.messenger.passphrase_needed.connect(self.on_passphrase_needed)
        self.runner = None
        self.session = None
        self.changes_seen = None
        self.action.triggered.connect(self.open_dialog)
        self.watch = QtCore.QTimer(self)
        self.watch.setInterval(WATCH_MS)
        self.watch.timeout.connect(self.look)
        self.watch.start()
        app = QtWidgets.QApplication.instance()
        if app is not None:
            app.aboutToQuit.connect(self.stop)
        if parent is not None:
            parent.installEventFilter(self)

    # --------------------------------------------------------- following

    def eventFilter(self, watched, event):
        if event.type() == QtCore.QEvent.Close:
            # The window closes: the thread ends with the run it is in, before
            # the database is let go.  A close that is refused starts it again.
            self.stop()
            QtCore.QTimer.singleShot(0, self.look)
        return False

    def look(self):
        """Follows the session the window has open, and the changes made in it."""
        session = self.session_getter()
        if session is not self.session:
            self.stop()
            self.session = session
            self.changes_seen = None
            if session is not None:
                self.attach(session)
            return
        if session is None or self.runner is None:
            return
        try:
            changes = session.store.connection.total_changes
        except Exception:  # the connection was closed meanwhile
            return
        if changes != self.changes_seen:
            self.changes_seen = changes
            self.runner.request()

    def attach(self, session):
        place = warning_text(session.path)
        if place:
            self.teller.warn("sync-place", place)
        try:
            folder_text = joined_folder(session.path)
        except StoreError:
            folder_text = None
        if folder_text:
            self.start(folder_text)
        else:
            self.status.hide()

    def start(self, folder_text):
        self.stop()
        session = self.session
        if session is None:
            return
        passphrase = typed_passphrases.get(folder_text) or passphrase_for(folder_text)
        self.changes_seen = session.store.connection.total_changes
        self.show("Syncing\u2026", f"Syncing with {folder_text}.")
        self.runner = SyncRunner(session.path, folder_text, passphrase, self.messenger)
        self.runner.start()

    def stop(self):
        if self.runner is not None:
            runner, self.runner = self.runner, None
            runner.end()

    # --------------------------------------------------------- telling

    def show(self, text, tip="", button=None, does=None):
        self.status.label.setText(text)
        self.status.setToolTip(tip)
        self.button_does = does
        if button:
            self.status.button.setText(button)
            self.status.button.show()
        else:
            self.status.button.hide()
        self.status.show()

    def on_ran(self, result):
        if self.runner is None:
            return
        when = time.strftime("%H:%M")
        tip = " ".join([result.sentence(), *result.notices])
        if result.received and self.session is not None:
            # Shown at once, not at the session's next look at the file.
            self.session.watcher.check()
        if result.held_back:
            count = len(result.held_back)
            self.show(f"Synced at {when}; {count} deletion{'s' if count != 1 else ''} held back",
                      result.held_back_sentence().replace(
                          "run the sync again with --AllowTrash", "press the button"),
                      "Move to trash here too", self.let_deletions_go)
        else:
            self.show(f"Synced at {when}", tip)

    def on_stopped(self, why):
        if self.runner is None:
            return
        self.show(f"Sync stopped: {why}", f"The sync stopped: {why}", "Sync\u2026",
                  self.open_dialog)

    def on_passphrase_needed(self):
        if self.runner is None:
            return
        self.show("Sync stopped: the folder is encrypted; give its passphrase",
                  f"{self.runner.folder_text} is encrypted: give its passphrase in File \u25b8"
                  " Sync\u2026 (asked once each time Tessary starts where there is no keyring).",
                  "Passphrase\u2026", self.open_dialog)

    def on_button(self):
        if self.button_does is not None:
            self.button_does()

    def let_deletions_go(self):
        if self.runner is not None:
            self.runner.request(allow_trash=True, delay=0)

    # --------------------------------------------------------- the dialog

    def open_dialog(self):
        session = self.session_getter()
        if session is None:
            self.teller.report("Open a notes database to sync it.")
            return
        try:
            current = joined_folder(session.path) or ""
        except StoreError:
            current = ""
        dialog = SyncDialog(current, keyring_usable(), self.teller.parent)
        if dialog.exec_() != QtWidgets.QDialog.Accepted:
            return
        self.choose(*dialog.choice())

    def choose(self, folder_text, passphrase, keep_in_keyring, server_password=None):
        """Joins the open database to `folder_text` and starts syncing."""
        session = self.session_getter()
        if session is None:
            return
        try:
            open_folder(folder_text)  # a folder that is not there, an address with a password
            if server_password:
                keep_password(folder_text, server_password)
            join(session.path, folder_text)
        except (SyncError, StoreError) as error:
            self.teller.warn("sync", f"The notes cannot sync with {folder_text}: {error}")
            return
        self.teller.settled("sync")
        if passphrase:
            if not (keep_in_keyring and self._keep(folder_text, passphrase)):
                typed_passphrases[folder_text] = passphrase
        self.session = session
        self.start(folder_text)

    def _keep(self, folder_text, passphrase):
        keyring = usable_keyring()
        try:
            keyring.set_password(KEYRING_SERVICE, folder_text, passphrase)
            return True
        except Exception:  # no usable keyring after all: kept for this run only
            return False
