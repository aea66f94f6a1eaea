# SPDX-License-Identifier: GPL-3.0-or-later
"""What an export needs around the notes themselves: a file name for each
note (from its title, unique in the folder, safe on every file system),
its document, and its `data:` images written out as files."""

import base64
import os
import re

from PyQt5 import QtCore, QtGui

from ..editing.document import NoteDocument

UNSAFE = re.compile(r'[\x00-\x1f\x7f/\\:*?"<>|]+')
NAME_LIMIT = 100
DATA_IMAGE = re.compile(r'(["(])data:image/(png|jpeg|gif|webp|bmp);base64,([A-Za-z0-9+/=\s]+)([")])')
EXTENSIONS = {"jpeg": "jpg"}


class WriteFailed(Exception):
    """A note's file that a writer could not write; the text is a sentence."""


class FileNames:
    """Unique file names in one folder, made from titles."""

    def __init__(self, folder):
        self.folder = folder
        self.taken = {name.casefold() for name in os.listdir(folder)} \
            if os.path.isdir(folder) else set()

    def name_for(self, title, extension):
        stem = " ".join(UNSAFE.sub(" ", title).split()).lstrip(".").strip()[:NAME_LIMIT].strip()
        stem = stem or "untitled"
        candidate, number = f"{stem}.{extension}", 1
        while candidate.casefold() in self.taken:
            number += 1
            candidate = f"{stem} ({number}).{extension}"
        self.taken.add(candidate.casefold())
        return candidate


def note_document(text):
    """The note `text` (stored HTML or plain text) as a document."""
    document = NoteDocument()
    document.load(text, QtGui.QGuiApplication.font())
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
        while True:  # never over a file that is there already
            name = f"{stem}-{count[0]}.{EXTENSIONS.get(kind, kind)}"
            try:
                with open(os.path.join(folder, prefix, name), "xb") as out:
                    out.write(data)
                break
            except FileExistsError:
                count[0] += 1
        return f"{opening}{prefix}/{QtCore.QUrl.toPercentEncoding(name).data().decode()}{closing}"

    return DATA_IMAGE.sub(write, text)
