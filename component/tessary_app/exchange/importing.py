# SPDX-License-Identifier: GPL-3.0-or-later
"""Import: Markdown, HTML and text files become new notes, at the end of
the list; an import never changes a note that exists.

HTML is taken as it is; its local images (regular image files, within the
limits of editing.resources) come into the note as `data:` images, so an
HTML export reads back as the notes it was made from.  Markdown is read by
Qt, its task items becoming checklist items.  Text stays plain text.
"""

import os

from PyQt5 import QtCore, QtGui

from ..editing import images, resources
from ..editing.document import NoteDocument
from ..store import StoreError

IMPORT_LIMIT = 20 * 1024 * 1024
KINDS = {".md": "markdown", ".markdown": "markdown", ".mdown": "markdown",
         ".html": "html", ".htm": "html", ".xhtml": "html", ".txt": "text", ".text": "text"}
FILE_FILTER = "Notes (*.md *.markdown *.html *.htm *.txt);;All files (*)"


class ImportRefused(Exception):
    """A file that cannot be imported; the text is a sentence."""


def kind_of(path):
    return KINDS.get(os.path.splitext(path)[1].lower())


def _read(path):
    if not os.path.isfile(path):
        raise ImportRefused(f"{path} is not a file.")
    with open(path, "rb") as handle:
        data = handle.read(IMPORT_LIMIT + 1)
    if len(data) > IMPORT_LIMIT:
        raise ImportRefused(f"{path} is larger than {IMPORT_LIMIT // (1024 * 1024)} MB.")
    return data


def decoded(data, html=False):
    if html:
        codec = QtCore.QTextCodec.codecForHtml(QtCore.QByteArray(data),
                                               QtCore.QTextCodec.codecForName(b"UTF-8"))
        return codec.toUnicode(data)
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def images_inline(document, base, errors):
    """Every local image of `document` (relative to the address `base`) as
    a data: image."""
    runs = []
    block = document.begin()
    while block.isValid():
        iterator = block.begin()
        while not iterator.atEnd():
            fragment = iterator.fragment()
            iterator += 1
            if fragment.charFormat().isImageFormat():
                runs.append((fragment.position(), fragment.length(),
                             fragment.charFormat().toImageFormat()))
        block = block.next()
    for position, length, fmt in runs:
        url = QtCore.QUrl(fmt.name())
        if url.scheme().lower() == "data" or resources.is_remote(url):
            continue
        path = resources.local_path(url, base)
        if path is None:
            continue
        try:
            address, image = images.from_file(path, full_size=True)
        except images.ImageRefused as refused:
            errors.append(str(refused))
            continue
        fmt.setName(address)
        document.addResource(QtGui.QTextDocument.ImageResource, QtCore.QUrl(address), image)
        piece = QtGui.QTextCursor(document)
        piece.setPosition(position)
        piece.setPosition(position + length, QtGui.QTextCursor.KeepAnchor)
        piece.setCharFormat(fmt)


def boxes_from_markers(document):
    """Task items that Qt read from Markdown become checklist items."""
    block = document.begin()
    marker_type = QtGui.QTextBlockFormat.MarkerType
    while block.isValid():
        marker = block.blockFormat().marker()
        if marker != marker_type.NoMarker and block.textList() is not None:
            cursor = QtGui.QTextCursor(block)
            fmt = block.blockFormat()
            fmt.setMarker(marker_type.NoMarker)
            cursor.setBlockFormat(fmt)
            cursor.insertText(("\u2611 " if marker == marker_type.Checked else "\u2610 "))
        block = block.next()


def note_from_file(path):
    """(title, body, errors) of the note that the file at `path` makes."""
    kind = kind_of(path)
    if kind is None:
        raise ImportRefused(f"{path} is not a Markdown, HTML or text file.")
    data = _read_checked(path)
    title = os.path.splitext(os.path.basename(path))[0] or "untitled"
    if kind == "text":
        return title, decoded(data), []
    errors = []
    document = NoteDocument()
    document.set_note_font(QtGui.QGuiApplication.font())
    # Images load from the file's folder while the file is read.
    base = QtCore.QUrl.fromLocalFile(os.path.abspath(path))
    document.setMetaInformation(QtGui.QTextDocument.DocumentUrl, base.toString())
    if kind == "html":
        html = decoded(data, html=True)
        document.load(html, QtGui.QGuiApplication.font(), rich=True)
        title = document.metaInformation(QtGui.QTextDocument.DocumentTitle).strip() or title
    else:
        document.setMarkdown(decoded(data), QtGui.QTextDocument.MarkdownDialectGitHub)
        boxes_from_markers(document)
    document.setMetaInformation(QtGui.QTextDocument.DocumentTitle, "")
    document.setMetaInformation(QtGui.QTextDocument.DocumentUrl, "")
    images_inline(document, base, errors)
    return title, document.toHtml(), errors


def _read_checked(path):
    try:
        return _read(path)
    except OSError as error:
        raise ImportRefused(f"{path} cannot be read ({error.strerror}).") from None


def import_files(store, paths):
    """Makes a new note of each file.  Returns (keys made, sentences about
    the files or images that could not be taken)."""
    made, problems = [], []
    for path in paths:
        try:
            title, body, errors = note_from_file(path)
        except ImportRefused as error:
            problems.append(str(error))
            continue
        try:
            made.append(store.create_note(title, body))
        except StoreError as error:
            problems.append(f"{path} could not be added: {error}")
            break
        problems.extend(errors)
    return made, problems

