# SPDX-License-Identifier: GPL-3.0-or-later
"""The folder the notes travel through: a folder the user already keeps in
step between machines (Syncthing, Nextcloud, Dropbox), or a WebDAV server.

The engine needs little from it, and nothing that a synchronising program
could break: files are made once under a new name and never rewritten
(only a device's own progress is replaced, and only that device writes
it), so two machines never write the same file and no lock or
compare-and-swap is needed.

Every name is relative, with "/" between its parts, and made of a fixed
set of characters.  A name read from the folder that does not fit (an
absolute path, "..", a backslash, anything outside the set) is never
followed: it is left out of names() and refused by the other methods.
"""

import abc
import os
import re
import secrets

# A part of a name: letters, digits and "._-", starting with a letter or a
# digit (so never ".", "..", nor a hidden temporary file).
NAME_PART = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]{0,127}")
MAX_NAME_LENGTH = 512
MAX_NAME_PARTS = 8
# Temporary files of this folder, and of the programs that sync it, are
# never listed: a file is read only once it is whole under its final name.
PARTIAL_MARKS = (".tmp", ".part", ".partial", ".sync-conflict", "~")


class UnsafeName(ValueError):
    """A name that would leave the folder or is not of the allowed form."""


class FileTooLarge(Exception):
    """A file larger than the reader asked for; `size` is its size in
    bytes where known (else None)."""

    def __init__(self, name, size):
        super().__init__(f"{name} is larger than asked for")
        self.size = size


def check_name(name):
    """`name` if it is a safe relative name; raises UnsafeName otherwise."""
    if not isinstance(name, str) or not name or len(name) > MAX_NAME_LENGTH:
        raise UnsafeName(f"{name!r} is not a name in the sync folder.")
    parts = name.split("/")
    if len(parts) > MAX_NAME_PARTS or not all(NAME_PART.fullmatch(part) for part in parts):
        raise UnsafeName(f"{name!r} is not a name in the sync folder.")
    return name


def is_safe_name(name):
    try:
        check_name(name)
    except UnsafeName:
        return False
    return True


def is_partial(name):
    last = name.rsplit("/", 1)[-1]
    return any(mark in last for mark in PARTIAL_MARKS)


def check_prefix(prefix):
    """A prefix names a folder: a name ending in "/".  Returns it without the "/"."""
    if not isinstance(prefix, str) or not prefix.endswith("/"):
        raise UnsafeName(f"{prefix!r} is not a folder of the sync folder.")
    return check_name(prefix[:-1])


class SyncFolder(abc.ABC):
    """What the engine reads and writes.  Every method takes names relative
    to the folder's top (see check_name); failures of the storage itself
    raise OSError."""

    @abc.abstractmethod
    def names(self, prefix):
        """The names of the files below the folder `prefix` (a name ending in
        "/", e.g. "tessary-sync/v1/devices/"), at any depth, files only, in
        no particular order.  Each name is whole, relative to the top of the
        folder (it starts with `prefix`), so it can be given to read().
        Temporary and partial files, and names that are not safe, are left
        out; a folder that is not there has no names."""

    @abc.abstractmethod
    def read(self, name, limit=None):
        """The whole content of the file `name` as bytes, or None if it is
        gone.  With `limit`, a file of more bytes raises FileTooLarge and is
        not read whole."""

    @abc.abstractmethod
    def create(self, name, data):
        """Makes the NEW file `name` holding `data`, atomically: written under
        a temporary name in the same folder, flushed to the disk, then
        renamed.  Raises FileExistsError if `name` exists; never rewrites."""

    @abc.abstractmethod
    def replace_own(self, name, data):
        """Replaces the file `name` (or makes it) atomically.  Only for the
        files of this device's own folder, which no other device writes."""

    @abc.abstractmethod
    def remove(self, name):
        """Removes the file `name` (nothing if it is gone).  Only for this
        device's own files, when they are compacted."""

    @abc.abstractmethod
    def describe(self):
        """The folder as shown in a sentence (a path, or an address without
        its password)."""


class LocalFolder(SyncFolder):
    """A folder on this machine (or one a synchronising program keeps in
    step with other machines)."""

    def __init__(self, path):
        self.path = os.path.abspath(os.fsdecode(path))

    def _path_of(self, name):
        path = os.path.join(self.path, *check_name(name).split("/"))
        # A folder of the name that is a link to elsewhere is not followed.
        top = os.path.realpath(self.path)
        if not os.path.realpath(os.path.dirname(path)).startswith(top + os.sep) and \
                os.path.dirname(path) != self.path:
            raise UnsafeName(f"{name!r} leads out of the sync folder.")
        return path

    def names(self, prefix):
        top = os.path.join(self.path, *check_prefix(prefix).split("/"))
        found = []
        for folder, subfolders, files in os.walk(top, followlinks=False):
            relative = os.path.relpath(folder, self.path).replace(os.sep, "/") + "/"
            subfolders[:] = [s for s in subfolders if NAME_PART.fullmatch(s)]
            for file_name in files:
                name = relative + file_name
                if is_partial(name) or not is_safe_name(name):
                    continue
                if os.path.isfile(os.path.join(folder, file_name)) and \
                        not os.path.islink(os.path.join(folder, file_name)):
                    found.append(name)
        return found

    def read(self, name, limit=None):
        try:
            # A file of the name that is a link is not followed either.
            descriptor = os.open(self._path_of(name), os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0))
        except (FileNotFoundError, NotADirectoryError):
            return None
        with os.fdopen(descriptor, "rb") as file:
            if limit is None:
                return file.read()
            size = os.fstat(file.fileno()).st_size
            if size > limit:
                raise FileTooLarge(name, size)
            data = file.read(size + 1)
            if len(data) > size:  # it grew since: read on, as far as the limit
                data += file.read(limit + 1 - len(data))
            if len(data) > limit:
                raise FileTooLarge(name, None)
            return data

    def _write_temporary(self, path, data):
        folder = os.path.dirname(path)
        os.makedirs(folder, exist_ok=True)
        temporary = os.path.join(folder, f".{os.path.basename(path)}.{secrets.token_hex(6)}.tmp")
        with open(temporary, "xb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        return temporary

    def _sync_folder(self, folder):
        try:
            descriptor = os.open(folder, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0))
        except OSError:
            return
        try:
            os.fsync(descriptor)
        except OSError:
            pass
        finally:
            os.close(descriptor)

    def create(self, name, data):
        path = self._path_of(name)
        if os.path.lexists(path):
            raise FileExistsError(f"{name} exists in {self.describe()}.")
        temporary = self._write_temporary(path, data)
        try:
            # A hard link fails where the name is taken, so a file made
            # meanwhile is never replaced; where links are not possible, a
            # rename after a last look.
            try:
                os.link(temporary, path)
            except FileExistsError:
                raise FileExistsError(f"{name} exists in {self.describe()}.") from None
            except OSError:
                if os.path.lexists(path):
                    raise FileExistsError(f"{name} exists in {self.describe()}.") from None
                os.rename(temporary, path)
        finally:
            if os.path.lexists(temporary):
                os.unlink(temporary)
        self._sync_folder(os.path.dirname(path))

    def replace_own(self, name, data):
        path = self._path_of(name)
        temporary = self._write_temporary(path, data)
        try:
            os.replace(temporary, path)
        except BaseException:
            if os.path.lexists(temporary):
                os.unlink(temporary)
            raise
        self._sync_folder(os.path.dirname(path))

    def remove(self, name):
        try:
            os.unlink(self._path_of(name))
        except FileNotFoundError:
            pass

    def describe(self):
        return self.path
