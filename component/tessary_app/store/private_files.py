# SPDX-License-Identifier: GPL-3.0-or-later
"""Tessary's own folders and files hold the user's notes, or what is said
about them (recent databases, added words, copies, recovery files, the
search index): none of them is readable by anyone whom the database itself
does not let read it.

- Tessary's own folders are made 0700, each of them down from Tessary's
  own top folder (os.makedirs gives its mode to the last one only), and
  ones an earlier version made with the umask's rights are narrowed.
- Its files are 0600, made so before anything is written into them.
- What goes beside the user's own files (an export) is no wider than the
  database it comes from (no_wider_than).
"""

import contextlib
import os
import stat

FOLDER_MODE = 0o700
FILE_MODE = 0o600


def narrow(path, mode):
    """Takes from `path` every right that `mode` does not give; never adds
    one.  Best effort: a file of another owner is left as it is."""
    with contextlib.suppress(OSError):
        now = stat.S_IMODE(os.lstat(path).st_mode)
        if now & ~mode:
            os.chmod(path, now & mode)


def private_folder(path, top):
    """Makes the folder `path` and those between `top` (Tessary's own top
    folder, `path` itself or one of its parents) and it, each 0700; those
    that exist are narrowed to 0700.  Raises OSError."""
    path, top = os.path.abspath(path), os.path.abspath(top)
    relative = os.path.relpath(path, top)
    parts = [] if relative == "." else relative.split(os.sep)
    os.makedirs(os.path.dirname(top), exist_ok=True)
    current = top
    for part in [None, *parts]:
        if part is not None:
            current = os.path.join(current, part)
        try:
            os.mkdir(current, FOLDER_MODE)
        except FileExistsError:
            if not os.path.isdir(current):
                raise
            narrow(current, FOLDER_MODE)


def private_file(path):
    """Makes the file `path` 0600 if it is missing (before another writer
    makes it with the umask's rights), and narrows it to 0600 if it is
    there.  Raises OSError when it cannot be made."""
    try:
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, FILE_MODE))
    except FileExistsError:
        narrow(path, FILE_MODE)


def file_mode(path):
    """The permission bits of the file `path`; 0600 when it cannot be read."""
    try:
        return stat.S_IMODE(os.stat(path).st_mode)
    except OSError:
        return FILE_MODE


def umask_for(mode):
    """The umask under which new files get no right that a file of `mode`
    lacks (folders may be entered where they may be read)."""
    allowed = mode | ((mode & 0o444) >> 2)
    return 0o077 & ~allowed


@contextlib.contextmanager
def no_wider_than(mode):
    """Files and folders made meanwhile get no right that a file of `mode`
    lacks, nor any the umask takes away.  The umask is the process's: what
    other threads make meanwhile is only ever made narrower."""
    before = os.umask(0o077)
    os.umask(before | umask_for(mode))
    try:
        yield
    finally:
        os.umask(before)
