# SPDX-License-Identifier: GPL-3.0-or-later
"""Images in notes: pasted or dropped pictures and image files become
`data:` images inside the note's HTML, so that the note stays whole for
every reader of the database, in every backup and every revision.

Images wider than MAX_WIDTH are scaled down unless the original is asked
for; an image whose encoded form passes STORE_LIMIT is refused with a
sentence that says so.  Files are read as `resources` allows: regular
files only, never blocking.
"""

import base64

from PyQt5 import QtCore, QtGui

from . import resources

MAX_WIDTH = 2000
STORE_LIMIT = 10 * 1024 * 1024
KEPT_AS_THEY_ARE = {b"\x89PNG": "image/png", b"\xff\xd8\xff": "image/jpeg", b"GIF8": "image/gif"}


class ImageRefused(Exception):
    """An image that is not put into the note, with the reason as a sentence."""


def megabytes(size):
    return f"{size / (1024 * 1024):.1f} MB"


def encoded(image, kind):
    data = QtCore.QByteArray()
    buffer = QtCore.QBuffer(data)
    buffer.open(QtCore.QIODevice.WriteOnly)
    image.save(buffer, kind, 85 if kind == "JPEG" else -1)
    return bytes(data)


def media_type(data):
    for magic, kind in KEPT_AS_THEY_ARE.items():
        if data.startswith(magic):
            return kind
    return None


def as_stored(image, original=None, full_size=False):
    """(data: address, image shown) for `image`, whose encoded file is
    `original` when it came from one.  Raises ImageRefused."""
    if image.isNull():
        raise ImageRefused("The image cannot be read.")
    scale = image.width() > MAX_WIDTH and not full_size
    if scale:
        image = image.scaledToWidth(MAX_WIDTH, QtCore.Qt.SmoothTransformation)
    kind = media_type(original) if original and not scale else None
    if kind:
        data = original
    else:
        data, kind = encoded(image, "PNG"), "image/png"
        if len(data) > STORE_LIMIT and not image.hasAlphaChannel():
            data, kind = encoded(image, "JPEG"), "image/jpeg"
    if len(data) > STORE_LIMIT:
        raise ImageRefused(
            f"The image is {megabytes(len(data))}, more than the {megabytes(STORE_LIMIT)} "
            "an image in a note may take; it was not added.")
    return f"data:{kind};base64,{base64.b64encode(data).decode('ascii')}", image


def from_file(path, full_size=False):
    """(data: address, image) for an image file.  Raises ImageRefused."""
    try:
        data = resources.read_image_file(path, limit=resources.IMAGE_LIMIT)
        image = resources.decode_image(data)
    except resources.Refused as refused:
        raise ImageRefused(str(refused)) from None
    return as_stored(image, data, full_size)


def insert_image(cursor, address, image):
    """Puts the image at the cursor, already known to the document."""
    cursor.document().addResource(QtGui.QTextDocument.ImageResource, QtCore.QUrl(address), image)
    fmt = QtGui.QTextImageFormat()
    fmt.setName(address)
    cursor.insertImage(fmt)


def image_at(cursor):
    """(cursor selecting the image, its format) for the image just before
    the cursor, or just after it, or None."""
    document = cursor.document()
    position = cursor.selectionEnd() if cursor.hasSelection() else cursor.position()
    for start in (position - 1, position):
        if start < 0 or start + 1 >= document.characterCount():
            continue
        probe = QtGui.QTextCursor(document)
        probe.setPosition(start)
        probe.setPosition(start + 1, QtGui.QTextCursor.KeepAnchor)
        fmt = probe.charFormat()
        if fmt.isImageFormat():
            return probe, fmt.toImageFormat()
    return None


def natural_size(document, fmt):
    image = document.resource(QtGui.QTextDocument.ImageResource, QtCore.QUrl(fmt.name()))
    if isinstance(image, QtGui.QImage) and not image.isNull():
        return image.size()
    return QtCore.QSize(int(fmt.width()) or 100, int(fmt.height()) or 100)


def resize_image(cursor, width):
    """Shows the image at the cursor `width` pixels wide (its height in
    proportion); 0 gives it back its own size.  One undo step."""
    found = image_at(cursor)
    if found is None:
        return False
    selected, fmt = found
    size = natural_size(cursor.document(), fmt)
    if width <= 0:
        fmt.clearProperty(QtGui.QTextFormat.ImageWidth)
        fmt.clearProperty(QtGui.QTextFormat.ImageHeight)
    else:
        fmt.setWidth(width)
        fmt.setHeight(round(size.height() * width / max(1, size.width())))
    selected.setCharFormat(fmt)
    return True
