# SPDX-License-Identifier: GPL-3.0-or-later
"""The edits made to a document, written down as they happen, so that a
copy of the document taken before them can be brought up to date: the
recovery file of a long note keeps a whole copy now and then and, in
between, these edits (writing the whole note as HTML each second costs
more than typing it).

An edit is what QTextDocument.contentsChange reports (a place, the
characters removed there, the characters put in their place), with the
text and the formats of what was put in, read from the document right
after the change:

    {"at": place, "cut": characters removed,
     "first": [block format, block character format] of the block at `at`,
     "put": [[text, character format]
             | [None, block format, block character format]  (a new block)],
     "check": [characterCount, blockCount, the text from 64 characters
               before the edit to 64 after]}

Formats are written as Qt streams them (QDataStream), in base64.  Only
edits of plain paragraphs are written down: none in a table, a frame or a
list, and none that puts in an image or another object (QTextDocument
gives no way to copy those exactly); for those, edit_entry gives None and
the caller takes a whole copy again.  Replaying checks each edit against
what the document was after it (`check`).
"""

import base64

from PyQt5 import QtCore, QtGui

OBJECT = "\ufffc"  # an image, a table or another object in the text
# An edit that puts in more than this is taken as a whole copy: its entry
# would cost as much as the copy.
MOST_CHARACTERS = 64 * 1024
AROUND = 64  # characters each side of an edit that its check holds


_recent = []  # (format, as written): a keystroke's formats are mostly the last one's


def _written(fmt):
    for known, text in _recent:
        if known == fmt:
            return text
    text = _streamed(fmt)
    _recent.insert(0, (QtGui.QTextFormat(fmt), text))
    del _recent[8:]
    return text


def _streamed(fmt):
    data = QtCore.QByteArray()
    stream = QtCore.QDataStream(data, QtCore.QIODevice.WriteOnly)
    stream << fmt
    return bytes(data.toBase64()).decode("ascii")


class _Formats:
    """The formats of a journal as the document being brought up to date
    has them: a format it holds already, with the same properties, is
    taken as it is, so that text put in joins the text beside it as it
    did when it was typed (Qt tells formats apart by the order of their
    properties too, which a stream does not keep)."""

    def __init__(self, document):
        self.document = document
        self.known = {}  # as written -> format

    def __call__(self, text):
        fmt = self.known.get(text)
        if fmt is None:
            fmt = _read(text)
            properties = fmt.properties()
            for held in self.document.allFormats():
                if held.type() == fmt.type() and held.properties() == properties:
                    fmt = held
                    break
            self.known[text] = fmt
        return fmt


def _read(text):
    fmt = QtGui.QTextFormat()
    stream = QtCore.QDataStream(QtCore.QByteArray.fromBase64(text.encode("ascii")))
    stream >> fmt
    if stream.status() != QtCore.QDataStream.Ok:
        raise ValueError("a format in the journal cannot be read")
    return fmt


def _plain(block):
    """Whether `block` is a paragraph of the text itself: not in a list, a
    table or another frame."""
    return block.isValid() and block.textList() is None and \
        QtGui.QTextCursor(block).currentFrame().parentFrame() is None


def _text(document, start, stop):
    """The characters from `start` to `stop` (paragraph ends as U+2029),
    read without copying the paragraphs around them."""
    cursor = QtGui.QTextCursor(document)
    cursor.setPosition(start)
    cursor.setPosition(stop, QtGui.QTextCursor.KeepAnchor)
    return cursor.selectedText()


def _length(text):
    """The length of `text` in the document's places (UTF-16 code units)."""
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def _check(document, at, added):
    last = document.characterCount() - 1
    return [document.characterCount(), document.blockCount(),
            _text(document, max(0, at - AROUND), min(last, at + added + AROUND))]


def edit_entry(document, at, removed, added):
    """The entry (see the module's text) of the change contentsChange
    reported, read from `document` just after it; None when it cannot be
    written down exactly."""
    last = document.characterCount() - 1  # the end: the final separator is never edited
    end = at + added
    if end > last:
        # Qt counts the final separator in some changes, on both sides.
        removed = max(0, removed - (end - last))
        end = last
    if end - at > MOST_CHARACTERS or at > last:
        return None
    block = document.findBlock(at)
    if not _plain(block):
        return None
    first = [_written(block.blockFormat()), _written(block.charFormat())]
    put = []
    while True:
        iterator = block.begin()
        while not iterator.atEnd():
            fragment = iterator.fragment()
            iterator += 1
            start = max(fragment.position(), at)
            stop = min(fragment.position() + fragment.length(), end)
            if start >= stop:
                continue
            text = _text(document, start, stop)
            if OBJECT in text:
                return None
            fmt = _written(fragment.charFormat())
            if put and put[-1][0] is not None and put[-1][1] == fmt:
                put[-1][0] += text
            else:
                put.append([text, fmt])
        separator = block.position() + block.length() - 1
        if not at <= separator < end:
            break
        block = block.next()
        if not _plain(block):
            return None
        put.append([None, _written(block.blockFormat()), _written(block.charFormat())])
    return {"at": at, "cut": removed, "first": first, "put": put,
            "check": _check(document, at, end - at)}


def shape(document):
    """What replaying checks first: [characterCount, blockCount]."""
    return [document.characterCount(), document.blockCount()]


def replay(document, entries):
    """Makes the edits `entries` in `document`, a copy of the text they
    were made in as it was before them; returns how many were made as
    they were.  An edit whose result differs from what its entry says is
    taken back, and the ones after it are not made."""
    done = 0
    read = _Formats(document)
    for entry in entries:
        steps = document.availableUndoSteps()
        cursor = QtGui.QTextCursor(document)
        cursor.beginEditBlock()
        try:
            at, cut = int(entry["at"]), int(entry["cut"])
            if at < 0 or cut < 0 or at + cut > document.characterCount() - 1:
                raise ValueError("the edit lies outside the text")
            cursor.setPosition(at)
            cursor.setPosition(at + cut, QtGui.QTextCursor.KeepAnchor)
            cursor.removeSelectedText()
            for piece in entry["put"]:
                if piece[0] is None:
                    cursor.insertBlock(read(piece[1]).toBlockFormat(),
                                       read(piece[2]).toCharFormat())
                else:
                    cursor.insertText(str(piece[0]), read(piece[1]).toCharFormat())
            first = QtGui.QTextCursor(document.findBlock(at))
            first.setBlockFormat(read(entry["first"][0]).toBlockFormat())
            first.setBlockCharFormat(read(entry["first"][1]).toCharFormat())
            added = sum(1 if piece[0] is None else _length(piece[0]) for piece in entry["put"])
            exact = _check(document, at, added) == list(entry["check"])
        except (KeyError, TypeError, ValueError, IndexError):
            exact = False
        finally:
            cursor.endEditBlock()
        if not exact:
            if document.availableUndoSteps() > steps:
                document.undo()
            break
        done += 1
    return done
