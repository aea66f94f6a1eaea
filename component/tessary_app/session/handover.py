# SPDX-License-Identifier: GPL-3.0-or-later
"""One database, one window: a Tessary that has a database open listens on
a local socket named for the file (its device and inode) and the user; a
Tessary started on the same database finds it there, hands its request
over (the first window comes to the front) and ends.

The sockets live in the user's runtime folder ($XDG_RUNTIME_DIR), or else
(where there is none, or its path is too long for a socket) in a folder
of the user's own under the system's temporary folder; each must be the
user's and closed to others.  Without either, every window works alone.

A socket left by a Tessary that crashed answers no connection: it is
removed and taken over.  Claiming a name is done under a lock, so that two
Tessarys started at once cannot both miss each other.
"""

import fcntl
import hashlib
import json
import os
import stat
import tempfile
import time

from PyQt5 import QtCore, QtNetwork

CONNECT_MS = 1000
ANSWER_MS = 3000
LOCK_WAIT_SECONDS = 2.0
MAX_REQUEST = 64 * 1024
# Longest path a Unix socket can have, with room to spare.
MAX_SOCKET_PATH = 100

# Names that a window of this process listens on: another window of the
# same process opens the database alone, never waiting for itself.
_OWNED = set()


def private_folder(path):
    """True when `path` is a folder of this user's that nobody else may use."""
    try:
        info = os.lstat(path)
    except OSError:
        return False
    return stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid() \
        and not info.st_mode & 0o077


def socket_folders():
    """Where the sockets may go, in order: the user's runtime folder, then
    a folder of the user's own in the system's temporary folder."""
    runtime = os.environ.get("XDG_RUNTIME_DIR") or ""
    if os.path.isabs(runtime) and private_folder(runtime):
        yield runtime
    own = os.path.join(tempfile.gettempdir(), f"tessary-{os.getuid()}")
    try:
        os.mkdir(own, 0o700)
    except FileExistsError:
        pass
    except OSError:
        return
    if private_folder(own):
        yield own


def server_name(database_path):
    """The socket's path for the database at `database_path` (the same for
    every name of the same file), or None when it has none."""
    try:
        info = os.stat(database_path)
    except OSError:
        return None
    identity = f"{os.getuid()}:{info.st_dev}:{info.st_ino}".encode()
    leaf = f"tessary-{hashlib.sha256(identity).hexdigest()[:16]}"
    for folder in socket_folders():
        name = os.path.join(folder, leaf)
        # A runtime folder deep down may be too long a path for a socket.
        if len(os.fsencode(name)) <= MAX_SOCKET_PATH:
            return name
    return None


class _NameLock:
    """An exclusive lock beside the socket while a name is claimed."""

    def __init__(self, name):
        self.path = name + ".lock"
        self.descriptor = None

    def __enter__(self):
        try:
            self.descriptor = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        except OSError:
            return self
        deadline = time.monotonic() + LOCK_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(self.descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return self
            except BlockingIOError:
                # Another start claims the name; it takes milliseconds.  One
                # stuck for longer does not keep this one from starting.
                if time.monotonic() > deadline:
                    return self
                time.sleep(0.01)

    def __exit__(self, *_):
        if self.descriptor is not None:
            os.close(self.descriptor)


def ask_owner(name, request):
    """Hands `request` (a dict) to the window listening on `name`: "handed"
    when it took it, "none" when nobody listens there (or only a socket a
    crash left), "silent" when a window is there but does not answer."""
    socket = QtNetwork.QLocalSocket()
    socket.connectToServer(name)
    if not socket.waitForConnected(CONNECT_MS):
        return "none"
    try:
        socket.write(json.dumps(request).encode("utf-8") + b"\n")
        socket.flush()
        answer = b""
        deadline = time.monotonic() + ANSWER_MS / 1000
        while not answer.endswith(b"\n") and time.monotonic() < deadline:
            if socket.bytesAvailable() or socket.waitForReadyRead(100):
                answer += bytes(socket.readAll())
            elif socket.state() != QtNetwork.QLocalSocket.ConnectedState:
                break
        return "handed" if answer == b"ok\n" else "silent"
    finally:
        socket.abort()


class DatabaseOwner(QtCore.QObject):
    """Listens for other starts on the database this window has open."""

    requested = QtCore.pyqtSignal(dict)  # what a second start asked for

    def __init__(self, parent=None):
        super().__init__(parent)
        self.server = None
        self.name = None

    def claim(self, database_path):
        """Makes this window the one of `database_path`: "owner" when it now
        listens for it, "handed" when another window took the request (this
        one should end or stay as it was), "alone" when it works without."""
        self.release()
        name = server_name(database_path)
        if name is None or name in _OWNED:
            return "alone"
        with _NameLock(name):
            answer = ask_owner(name, {"database": os.fsdecode(database_path)})
            if answer == "handed":
                return "handed"
            if answer == "silent":
                return "alone"
            server = QtNetwork.QLocalServer(self)
            # What a crashed Tessary left there answers nobody.
            QtNetwork.QLocalServer.removeServer(name)
            if not server.listen(name):
                server.deleteLater()
                return "alone"
        server.newConnection.connect(self._take_connections)
        self.server, self.name = server, name
        _OWNED.add(name)
        return "owner"

    def owned_elsewhere(self, database_path):
        """True when another window has `database_path` open and took the
        request to show it."""
        name = server_name(database_path)
        if name is None or name in _OWNED:
            return False
        return ask_owner(name, {"database": os.fsdecode(database_path)}) == "handed"

    def release(self):
        if self.server is not None:
            self.server.close()
            self.server.deleteLater()
            _OWNED.discard(self.name)
            self.server = self.name = None

    def _take_connections(self):
        while self.server is not None and self.server.hasPendingConnections():
            connection = self.server.nextPendingConnection()
            connection.readyRead.connect(lambda c=connection: self._read(c))
            connection.disconnected.connect(connection.deleteLater)
            self._read(connection)

    def _read(self, connection):
        data = bytes(connection.peek(MAX_REQUEST))
        if not data.endswith(b"\n") and len(data) < MAX_REQUEST:
            return  # the rest is on its way
        connection.readAll()
        try:
            request = json.loads(data.decode("utf-8"))
        except ValueError:
            request = None
        if isinstance(request, dict):
            connection.write(b"ok\n")
            connection.flush()
            self.requested.emit(request)
        connection.disconnectFromServer()
