# SPDX-License-Identifier: GPL-3.0-or-later
"""What an export needs around the notes themselves: a file name for each
note (from its title, unique in the folder, safe on every file system),
its document, and its `data:` images written out as files."""

import base64
import contextlib
import itertools
import os
import re
import tempfile

from PyQt5 import QtCore, QtGui

from ..editing.document import NoteDocument

UNSAFE = re.compile(r'[\x00-\x1f\x7f/\\:*?"<>|]+')
NAME_LIMIT = 100
DATA_IMAGE = re.compile(r'(["(])data:image/(png|jpeg|gif|webp|bmp);base64,([A-Za-z0-9+/=\s]+)([")])')
EXTENSIONS = {"jpeg": "jpg"}


class WriteFailed(Exception):
    """A note's file that a writer could not write; the text is a sentence."""


def safe_stem(title):
    """A file name's stem made from `title`, "" when nothing of it is left:
    no separator of folders nor other character some file system refuses,
    blanks as one space, and no dot or blank first (a name that starts with
    a dot is hidden; "../../x" must not read as a way up)."""
    return " ".join(UNSAFE.sub(" ", title).split()).lstrip(". ")[:NAME_LIMIT].strip()


class FileNames:
    """Unique file names in one folder, made from titles."""

    def __init__(self, folder):
        self.folder = folder
        self.taken = {name.casefold() for name in os.listdir(folder)} \
            if os.path.isdir(folder) else set()

    def name_for(self, title, extension):
        stem = safe_stem(title) or "untitled"
        candidate, number = f"{stem}.{extension}", 1
        while candidate.casefold() in self.taken:
            number += 1
            candidate = f"{stem} ({number}).{extension}"
        self.taken.add(candidate.casefold())
        return candidate


@contextlib.contextmanager
def replacing(path):
    """A temporary name beside `path` to write the file under; renamed to
    `path` once the writing is done, removed if it fails, so that a stopped
    export never leaves a truncated file under the note's name."""
    folder, name = os.path.split(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=f".{name[:40]}.", suffix=".part", dir=folder)
    os.close(handle)
    try:
        yield temporary
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


# The files of an export written together (written_together), as
# (temporary name, name) pairs; None outside one.
_together = None


@contextlib.contextmanager
def written_together():
    """Inside it, write_text writes each file under a temporary name and
    leaves it there; at its end (or when it is left by an error) the disk
    is flushed once and every file written whole takes its own name.  As
    with a flush of each file, no name ever holds a truncated file, even
    after a crash of the system; a thousand notes cost one flush instead
    of a thousand (0.7 s of a 1 s export)."""
    global _together
    if _together is not None:
        yield
        return
    _together = []
    try:
        yield
    finally:
        written, _together = _together, None
        try:
            os.sync()
            for temporary, path in written:
                os.replace(temporary, path)
        except BaseException:
            for temporary, _path in written:
                with contextlib.suppress(OSError):
                    os.unlink(temporary)
            raise


def write_text(path, text, newline=""):
    """The file `path` holding `text` (UTF-8), written whole or not at all."""
    if _together is not None:
        folder, name = os.path.split(os.path.abspath(path))
        handle, temporary = tempfile.mkstemp(prefix=f".{name[:40]}.", suffix=".part",
                                             dir=folder)
        try:
            with os.fdopen(handle, "w", encoding="utf-8", newline=newline) as out:
                out.write(text)
        except BaseException:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
            raise
        _together.append((temporary, path))
        return
    with replacing(path) as temporary:
        with open(temporary, "w", encoding="utf-8", newline=newline) as out:
            out.write(text)
            out.flush()
            os.fsync(out.fileno())


def write_new_file(folder, names, data):
    """`data` written whole under the first of `names` that no file in
    `folder` has (never over a file that is there already); that name."""
    handle, temporary = tempfile.mkstemp(prefix=".new.", suffix=".part", dir=folder)
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        for name in names:
            try:
                os.link(temporary, os.path.join(folder, name))
                return name
            except FileExistsError:
                continue
    finally:
        with contextlib.suppress(OSError):
            os.unlink(temporary)


def note_document(text, markers=False):
    """The note `text` (stored HTML or plain text) as a document; its
    checklist boxes are the characters they are stored as, or, for a
    document to print, `markers` (see editing.checkboxes)."""
    document = NoteDocument()
    document.load(text, QtGui.QGuiApplication.font(), markers=markers)
    return document


def is_rich(text):
    return QtCore.Qt.mightBeRichText(text)


def write_images(text, folder, stem, prefix="images"):
    """`text` with each data: image written out as a file under
    folder/prefix and its address replaced by the file's relative name."""
    count = [0]

    def write(match):
        count[0] += 1
        opening, kind, payload, closing = match.groups()
        try:
            data = base64.b64decode(re.sub(r"\s+", "", payload), validate=True)
        except ValueError:
            return match.group(0)
        os.makedirs(os.path.join(folder, prefix), exist_ok=True)
        names = (f"{stem}-{number}.{EXTENSIONS.get(kind, kind)}"
                 for number in itertools.count(count[0]))
        name = write_new_file(os.path.join(folder, prefix), names, data)
        count[0] = int(name.rsplit("-", 1)[1].split(".")[0])
        return f"{opening}{prefix}/{QtCore.QUrl.toPercentEncoding(name).data().decode()}{closing}"

    return DATA_IMAGE.sub(write, text)
