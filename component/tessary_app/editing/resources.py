# SPDX-License-Identifier: GPL-3.0-or-later
"""What a note's document may load for its images.

Qt resolves an <img src> itself when nobody answers for it: it opens any
file the name points at, and a FIFO, a device or /proc can block the
window for ever or fill the memory.  A note's document answers every
request itself and never lets Qt fall back on its own loading:

- `data:` images are decoded from the note itself;
- files are read only when they are regular files, named as images, no
  larger than IMAGE_LIMIT, and outside /proc, /sys and /dev; they are
  opened without blocking and checked with fstat before any byte is read;
- remote images (http, https, ftp, ...) are never fetched: a placeholder
  shows their address;
- anything else is a missing image at once.

Every answer is an image (a placeholder when nothing can be shown),
because Qt loads the file itself after a null answer.
"""

import base64
import os
import stat

from PyQt5 import QtCore, QtGui

# The largest image file or data: image a note loads (encoded bytes).
IMAGE_LIMIT = 20 * 1024 * 1024
# The largest decoded image, in pixels (a small file can unpack to gigabytes).
PIXEL_LIMIT = 64 * 1024 * 1024

IMAGE_SUFFIXES = (".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp", ".svg", ".ico",
                  ".xpm", ".pbm", ".pgm", ".ppm", ".tif", ".tiff")
SYSTEM_FOLDERS = ("/proc/", "/sys/", "/dev/")
REMOTE_SCHEMES = ("http", "https", "ftp", "ftps", "sftp", "smb", "webdav", "dav")


class Refused(Exception):
    """An image source that is not loaded, with the reason as a sentence."""


def data_url_bytes(url_text):
    """The payload of a `data:` address, decoded (base64 or percent-encoded)."""
    head, comma, payload = url_text.partition(",")
    if not comma:
        raise Refused("The data: image has no data.")
    if len(payload) > IMAGE_LIMIT * 4 // 3 + 4:
        raise Refused("The data: image is larger than the limit.")
    if head.lower().endswith(";base64"):
        try:
            return base64.b64decode(payload.strip(), validate=False)
        except (ValueError, TypeError) as error:
            raise Refused(f"The data: image cannot be decoded ({error}).") from None
    # Rare in notes: not loaded at start-up.
    import urllib.parse

    return urllib.parse.unquote_to_bytes(payload)


def read_image_file(path, limit=IMAGE_LIMIT):
    """The bytes of an image file, read only if it is a regular file within
    `limit`; never blocks on a FIFO or device."""
    real = os.path.realpath(path)
    if not real.lower().endswith(IMAGE_SUFFIXES):
        raise Refused(f"{path} is not named as an image file.")
    if any(real.startswith(folder) for folder in SYSTEM_FOLDERS):
        raise Refused(f"{path} is a system file, not an image.")
    try:
        handle = os.open(real, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as error:
        raise Refused(f"{path} cannot be opened ({error.strerror}).") from None
    try:
        info = os.fstat(handle)
        if not stat.S_ISREG(info.st_mode):
            raise Refused(f"{path} is not a regular file.")
        if info.st_size == 0:
            raise Refused(f"{path} is empty.")
        if info.st_size > limit:
            raise Refused(f"{path} is larger than {limit // (1024 * 1024)} MB.")
        chunks, left = [], info.st_size + 1
        while left > 0:
            chunk = os.read(handle, min(left, 1 << 20))
            if not chunk:
                break
            chunks.append(chunk)
            left -= len(chunk)
        data = b"".join(chunks)
        if len(data) > limit:
            raise Refused(f"{path} is larger than {limit // (1024 * 1024)} MB.")
        return data
    finally:
        os.close(handle)


def decode_image(data):
    """An image from encoded bytes, refusing what would unpack too large."""
    buffer = QtCore.QBuffer()
    buffer.setData(QtCore.QByteArray(data))
    buffer.open(QtCore.QIODevice.ReadOnly)
    reader = QtGui.QImageReader(buffer)
    size = reader.size()
    if size.isValid() and size.width() * size.height() > PIXEL_LIMIT:
        raise Refused("The image is too large to show.")
    image = reader.read()
    if image.isNull():
        raise Refused(f"The image cannot be read ({reader.errorString()}).")
    return image


def placeholder(text):
    """A grey box that says why an image is not shown."""
    font = QtGui.QFont()
    font.setPointSize(9)
    metrics = QtGui.QFontMetrics(font)
    shown = metrics.elidedText(text, QtCore.Qt.ElideMiddle, 560)
    width = max(160, metrics.horizontalAdvance(shown) + 24)
    image = QtGui.QImage(width, metrics.height() + 16, QtGui.QImage.Format_ARGB32)
    image.fill(QtGui.QColor(236, 236, 236))
    painter = QtGui.QPainter(image)
    painter.setPen(QtGui.QColor(150, 150, 150))
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1)
    painter.setPen(QtGui.QColor(60, 60, 60))
    painter.setFont(font)
    painter.drawText(image.rect(), QtCore.Qt.AlignCenter, shown)
    painter.end()
    return image


def is_remote(url):
    return url.scheme().lower() in REMOTE_SCHEMES


def local_path(url, base):
    """The file a `file:` or scheme-less address names, or None.  A relative
    name counts only against the document's own base address: never
    against the program's working folder."""
    if url.scheme() and url.scheme().lower() != "file":
        return None
    if url.isRelative() and not url.path().startswith("/"):
        if not base.isValid() or not base.isLocalFile():
            return None
        url = base.resolved(url)
    path = url.toLocalFile() if url.scheme() else url.path()
    return path or None


def load_image(url, base=QtCore.QUrl()):
    """The image that `url` stands for, or a placeholder saying why there
    is none.  Never blocks and never returns a null image."""
    try:
        if url.scheme().lower() == "data":
            return decode_image(data_url_bytes(bytes(url.toEncoded()).decode("ascii", "replace")))
        if is_remote(url):
            return placeholder(f"Remote image not loaded: {url.toDisplayString()}")
        path = local_path(url, base)
        if path is None:
            raise Refused("unknown source")
        return decode_image(read_image_file(path))
    except Refused:
        name = url.toDisplayString() if url.scheme().lower() != "data" else "embedded image"
        return placeholder(f"Missing image: {name[:200]}")
