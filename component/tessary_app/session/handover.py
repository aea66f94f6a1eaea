# SPDX-License-Identifier: GPL-3.0-or-later
"""One database, one window: a Tessary that has a database open holds an
exclusive lock on a claim file named for the file (its device, inode and
real path) and the user, and listens on a local socket whose path it writes in the
claim; a Tessary started on the same database finds the claim locked,
hands its request over to that socket (the first window comes to the
front) and ends.

The claims live where every Tessary of the user looks, whatever its
environment says: the user's runtime folder /run/user/<uid> where it is
the user's own and closed to others, else /tmp/tessary-<uid>, made so and
checked.  Without either, every window works alone.

The system lets a claim go with the process that held it: a Tessary that
crashed stands in nobody's way, and the socket it left answers no
connection: it is removed and taken over.  Claiming is done under a
second lock, so that two Tessarys started at once cannot both miss each
other, and the second reads a claim already written.
"""

import fcntl
import hashlib
import json
import os
import stat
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


def claim_folders():
    """Where the claims and sockets may go, in order: the user's runtime
    folder, then a folder of the user's own in /tmp.  Neither depends on
    the environment, so that every Tessary of the user finds the same."""
    runtime = f"/run/user/{os.getuid()}"
    if private_folder(runtime):
        yield runtime
    own = f"/tmp/tessary-{os.getuid()}"
    try:
        os.mkdir(own, 0o700)
    except FileExistsError:
        pass
    except OSError:
        return
    if private_folder(own):
        yield own


def server_name(database_path):
    """The path of the claim and socket for the database at
    `database_path` (the same for every name that leads to the same file
    through symbolic links; the claim is this path with ".claim"), or None
    when it has none."""
    try:
        info = os.stat(database_path)
        real = os.path.realpath(database_path)
    except (OSError, ValueError):
        return None
    # The file's real path beside its inode: an inode is used again once
    # its file is deleted, and a window still showing a deleted database
    # must not take the starts of a new file that got its number.
    identity = os.fsencode(f"{os.getuid()}:{info.st_dev}:{info.st_ino}:{real}")
    leaf = f"tessary-{hashlib.sha256(identity).hexdigest()[:16]}"
    for folder in claim_folders():
        name = os.path.join(folder, leaf)
        # A runtime folder deep down may be too long a path for a socket.
        if len(os.fsencode(name)) <= MAX_SOCKET_PATH:
            return name
    return None


class _Claim:
    """The claim file of a database: held (an exclusive lock) by the
    window that has it open, with the path of its socket written in it."""

    def __init__(self, name):
        self.path = name + ".claim"
        self.descriptor = None

    def take(self, socket_name):
        """True when this process holds the claim now, naming `socket_name`;
        False when another holds it (or it cannot be made)."""
        try:
            descriptor = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        except OSError:
            return False
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
            os.ftruncate(descriptor, 0)
            os.write(descriptor, os.fsencode(socket_name) + b"\n")
        except OSError:
            os.close(descriptor)
            return False
        self.descriptor = descriptor
        return True

    def socket_named(self):
        """The socket the holder of the claim wrote in it, or None."""
        try:
            with open(self.path, "rb") as claim:
                written = claim.read(4096)
        except OSError:
            return None
        return os.fsdecode(written[:-1]) if written.endswith(b"\n") else None

    def held_elsewhere(self):
        """True when another process holds the claim."""
        try:
            descriptor = os.open(self.path, os.O_RDONLY | os.O_CLOEXEC)
        except OSError:
            return False  # no claim: nobody holds it
        try:
            fcntl.flock(descriptor, fcntl.LOCK_SH | fcntl.LOCK_NB)
            return False
        except OSError:
            return True
        finally:
            os.close(descriptor)

    def let_go(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None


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
        self.claim_held = None  # the _Claim this window holds

    def claim(self, database_path):
        """Makes this window the one of `database_path`: "owner" when it now
        listens for it, "handed" when another window took the request (this
        one should end or stay as it was), "alone" when it works without."""
        self.release()
        name = server_name(database_path)
        if name is None or name in _OWNED:
            return "alone"
        request = {"database": os.fsdecode(database_path)}
        with _NameLock(name):
            claim = _Claim(name)
            if not claim.take(name):
                # Another Tessary has the database open: its socket is named
                # in the claim.  One that does not answer leaves this alone.
                socket = claim.socket_named()
                answer = ask_owner(socket, request) if socket else "none"
                return "handed" if answer == "handed" else "alone"
            server = QtNetwork.QLocalServer(self)
            # What a crashed Tessary left there answers nobody.
            QtNetwork.QLocalServer.removeServer(name)
            if not server.listen(name):
                server.deleteLater()
                claim.let_go()
                return "alone"
        server.newConnection.connect(self._take_connections)
        self.server, self.name, self.claim_held = server, name, claim
        _OWNED.add(name)
        return "owner"

    def owned_elsewhere(self, database_path):
        """True when another window has `database_path` open and took the
        request to show it."""
        name = server_name(database_path)
        if name is None or name in _OWNED:
            return False
        claim = _Claim(name)
        if not claim.held_elsewhere():
            return False
        socket = claim.socket_named()
        return socket is not None and \
            ask_owner(socket, {"database": os.fsdecode(database_path)}) == "handed"

    def release(self):
        if self.server is not None:
            self.server.close()
            self.server.deleteLater()
            _OWNED.discard(self.name)
            self.claim_held.let_go()
            self.server = self.name = self.claim_held = None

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
