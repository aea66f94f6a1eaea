# SPDX-License-Identifier: GPL-3.0-or-later
"""Whether another process holds a lock on an SQLite database file.

Why Tessary asks before it writes.  With SQLite's rollback journal, a
program that reads inside a transaction and then writes (BEGIN, SELECT,
then UPDATE: what sqlite3 scripts and many tools do, and earlier releases
of the font tool did) fails at once with "database is locked" if someone
else took the write lock in between: SQLite does not wait where waiting
could deadlock.  Tessary's saves come unasked, a second after typing, so
a save starts only when no other process holds any lock on the file, and
otherwise waits until it lets go.

The same question finds the moment a busy writer lets go.  The font tool
takes the write lock for one document at a time and lets go for 0.15 s
every 3 seconds; asking the kernel every 100 ms costs nothing and catches
that moment, where trying the write itself would hold the window in
SQLite's busy wait at every try.

SQLite's Unix locks are POSIX byte-range locks at fixed offsets of the
database file (the "lock-byte page" of the file format): a reader holds a
read lock on the shared range, a writer a write lock on the reserved byte
and, while it commits, on the shared range.  F_GETLK asks the kernel whether
a lock would conflict without taking one.  Locks of this process never
conflict with each other, so Tessary's own connection is not seen.

POSIX locks belong to the process and to the file: closing *any* descriptor
of the file drops every lock the process holds on it, SQLite's included.
The descriptor used here therefore stays open as long as the connection,
and is closed only after it.
"""

import fcntl
import os
import struct

PENDING_BYTE = 0x40000000
SHARED_FIRST = PENDING_BYTE + 2
SHARED_SIZE = 510

# struct flock: l_type, l_whence, l_start, l_len, l_pid (padded to 32 bytes).
FLOCK = "hhqqi4x"


class LockProbe:
    """An open descriptor of the database file for lock queries."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)

    def others_hold_a_lock(self):
        """True when another process reads or writes the database now."""
        request = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, SHARED_FIRST, SHARED_SIZE, 0)
        answer = fcntl.fcntl(self.fd, fcntl.F_GETLK, request)
        return struct.unpack(FLOCK, answer)[0] != fcntl.F_UNLCK

    def file_identity(self):
        """(device, inode) of the file that was opened."""
        info = os.fstat(self.fd)
        return info.st_dev, info.st_ino

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1
