# SPDX-License-Identifier: GPL-3.0-or-later
"""Checklist boxes: stored as characters, shown as list markers.

A checklist item is stored as a list item whose text begins with a box,
\u2610 (to do) or \u2611 (done), and a space, so that every reader of the
HTML (exports, Markdown's [ ] and [x], the search, the font tool, other
programs) sees a list of boxes.  The editor's document shows the box as
the item's marker instead (QTextBlockFormat.marker(): Qt draws a box in
place of the bullet, in no font that could lack it) with the characters
taken out of the text.

Qt writes no markers into its HTML, so the translation happens at the
document's boundary: markers_from_boxes() after HTML is read, with_boxes()
when it is written (NoteDocument.toHtml).  What was taken out of an item
(the box, the space if there was one, and their formats) is kept with the
item's block format, so that an item written again is written exactly as
it was read; a box that Tessary made is written as a box and a space in
the format of the text it stands before.
"""

import re

from PyQt5 import QtCore, QtGui

UNCHECKED, CHECKED = "\u2610", "\u2611"
BOXES = (UNCHECKED, CHECKED)

MARKER = QtGui.QTextBlockFormat.MarkerType
BOX_OF_MARKER = {MARKER.Unchecked: UNCHECKED, MARKER.Checked: CHECKED}
MARKER_OF_BOX = {UNCHECKED: MARKER.Unchecked, CHECKED: MARKER.Checked}

# What a box read from HTML was written as: its runs of text and formats.
READ_AS = QtGui.QTextFormat.UserProperty + 0x2610
LI_TAG = re.compile(r"<li\b[^>]*>")


def box_of(block):
    """The box (UNCHECKED or CHECKED) of the checklist item `block`, or None
    where it is no checklist item."""
    if block.textList() is None:
        return None
    return BOX_OF_MARKER.get(block.blockFormat().marker())


def set_box(block, box):
    """Gives the list item `block` the box `box`; None takes its box away
    (a box made later is a new one)."""
    fmt = block.blockFormat()
    if box is None:
        fmt.clearProperty(QtGui.QTextFormat.BlockMarker)
        fmt.clearProperty(READ_AS)
    else:
        fmt.setMarker(MARKER_OF_BOX[box])
    QtGui.QTextCursor(block).setBlockFormat(fmt)


def new_box(block):
    """`block`, a list item, becomes a checklist item with an empty box of
    its own (not one copied from the item it was split from)."""
    fmt = block.blockFormat()
    fmt.setMarker(MARKER.Unchecked)
    fmt.clearProperty(READ_AS)
    QtGui.QTextCursor(block).setBlockFormat(fmt)


def has_markers(document):
    """Whether any block of `document` may have a marker: its formats say,
    without a walk through a long note's blocks at every save (a format
    once used stays among them)."""
    return any(fmt.isBlockFormat() and fmt.toBlockFormat().marker() != MARKER.NoMarker
               for fmt in document.allFormats())


# ----------------------------------------------------------- reading

def _box_runs(block):
    """The runs (text, format) of the box at the start of `block` and of
    the one space after it."""
    text = block.text()
    length = 2 if text[1:2] == " " else 1
    runs = []
    iterator = block.begin()
    while not iterator.atEnd() and length > 0:
        fragment = iterator.fragment()
        piece = fragment.text()[:length]
        runs.append((piece, fragment.charFormat()))
        length -= len(piece)
        iterator += 1
    return runs


def _encoded(runs):
    data = QtCore.QByteArray()
    stream = QtCore.QDataStream(data, QtCore.QIODevice.WriteOnly)
    stream.writeInt32(len(runs))
    for text, fmt in runs:
        stream.writeQString(text)
        stream << fmt
    return data


def _decoded(data):
    """The runs kept with an item, or None where they cannot be read."""
    data = QtCore.QByteArray(data)  # held while the stream reads it
    stream = QtCore.QDataStream(data, QtCore.QIODevice.ReadOnly)
    runs = []
    for _ in range(max(0, min(stream.readInt32(), 2))):
        text = stream.readQString()
        fmt = QtGui.QTextFormat()
        stream >> fmt
        runs.append((text, fmt.toCharFormat()))
    if stream.status() != QtCore.QDataStream.Ok or not runs or runs[0][0][:1] not in BOXES:
        return None
    return runs


def markers_from_boxes(document, first=None, last=None):
    """The list items of `document` (from block `first` to `last`, else all)
    whose text begins with a box show it as their marker, the box and the
    space after it taken out of the text.  In one edit block."""
    if first is None:
        text = document.toPlainText()
        if not any(box in text for box in BOXES):
            return
    block = first if first is not None else document.begin()
    cursor = QtGui.QTextCursor(document)
    cursor.beginEditBlock()
    while block.isValid():
        box = block.text()[:1]
        if box in BOXES and block.textList() is not None and box_of(block) is None:
            runs = _box_runs(block)
            fmt = block.blockFormat()
            fmt.setMarker(MARKER_OF_BOX[box])
            if len(runs) == 1 and runs[0][0] == box + " " and \
                    len(block.begin().fragment().text()) > 2:
                # As a box typed before the text: written so without a record.
                fmt.clearProperty(READ_AS)
            else:
                fmt.setProperty(READ_AS, _encoded(runs))
            item = QtGui.QTextCursor(block)
            item.setBlockFormat(fmt)
            item.movePosition(QtGui.QTextCursor.NextCharacter, QtGui.QTextCursor.KeepAnchor,
                              sum(len(text) for text, _ in runs))
            item.removeSelectedText()
        if block == last:
            break
        block = block.next()
    cursor.endEditBlock()


# ----------------------------------------------------------- writing

def written_box(block):
    """The runs (text, format) that the box of the checklist item `block` is
    written as, or None where it is no checklist item."""
    box = box_of(block)
    if box is None:
        return None
    fmt = block.blockFormat()
    runs = _decoded(fmt.property(READ_AS)) if fmt.hasProperty(READ_AS) else None
    if runs is None:
        # As a box typed before the text: in the format of the text.
        return [(box + " ", QtGui.QTextCursor(block).charFormat())]
    runs[0] = (box + runs[0][0][1:], runs[0][1])
    if len(runs) == 2 and runs[0][1] == runs[1][1]:
        runs = [(runs[0][0] + runs[1][0], runs[0][1])]
    return runs


def _written_alone(document, block, text, fmt):
    """How Qt writes `text` of format `fmt` as the whole of a list item
    like `block`: the HTML between its <li ...> and </li>."""
    scratch = QtGui.QTextDocument()
    scratch.setDefaultFont(document.defaultFont())
    cursor = QtGui.QTextCursor(scratch)
    cursor.setBlockCharFormat(block.charFormat())
    cursor.createList(QtGui.QTextListFormat())
    cursor.insertText(text, fmt)
    html = QtGui.QTextDocument.toHtml(scratch)
    tag = LI_TAG.search(html)
    return html[tag.end():html.index("</li>", tag.end())]


def with_boxes(document, html):
    """`html`, written by Qt from `document`, with the box of each checklist
    item written before its text as the characters Qt would write there.
    None where that cannot be done in place (an item holding nothing but
    its box, HTML that does not line up with the items): see stored_copy."""
    items = []
    block = document.begin()
    while block.isValid():
        if block.textList() is not None:
            items.append(block)
        block = block.next()
    tags = list(LI_TAG.finditer(html))
    if len(tags) != len(items):
        return None
    plans = {}  # what an item's box is written as, for items alike

    def plan(block):
        """(HTML before the text, HTML of the text's opening, the box's
        characters written with the text) for `block`."""
        runs = written_box(block)
        text_format = block.begin().fragment().charFormat()
        # Runs of the text's format are written with the text, as one.
        joined = ""
        while runs and runs[-1][1] == text_format:
            joined = runs.pop()[0] + joined
        before = "".join(_written_alone(document, block, text, fmt) for text, fmt in runs)
        opening = ""
        if joined:
            opening = _written_alone(document, block, joined, text_format)
            opening = opening[:opening.index(joined)]
        return before, opening, joined

    pieces, last = [], 0
    for tag, block in zip(tags, items):
        if box_of(block) is None:
            continue
        fmt = block.blockFormat()
        if block.length() == 1:
            return None  # Qt writes an empty item otherwise than one with text
        key = (fmt.marker(), bytes(fmt.property(READ_AS)) if fmt.hasProperty(READ_AS) else b"",
               block.charFormatIndex(), block.begin().fragment().charFormatIndex())
        if key not in plans:
            plans[key] = plan(block)
        before, opening, joined = plans[key]
        if not html.startswith(opening, tag.end()):
            return None
        pieces.append(html[last:tag.end()])
        pieces.append(before)
        pieces.append(opening + joined)
        last = tag.end() + len(opening)
    pieces.append(html[last:])
    return "".join(pieces)


def box_as_characters(block):
    """The checklist item `block` holds its box as the characters it is
    stored as, and no marker: for a paragraph that stops being an item."""
    runs = written_box(block)
    if runs is None:
        return
    set_box(block, None)
    cursor = QtGui.QTextCursor(block)
    for text, char_format in runs:
        cursor.insertText(text, char_format)


def _without_markers(document, boxes):
    """Takes every marker out of `document`, and puts `boxes` (runs, or
    None, for each block in order) at the start of its blocks."""
    cursor = QtGui.QTextCursor(document)
    cursor.beginEditBlock()
    block, number = document.begin(), 0
    while block.isValid():
        fmt = block.blockFormat()
        item = QtGui.QTextCursor(block)
        if fmt.hasProperty(QtGui.QTextFormat.BlockMarker) or fmt.hasProperty(READ_AS):
            fmt.clearProperty(QtGui.QTextFormat.BlockMarker)
            fmt.clearProperty(READ_AS)
            item.setBlockFormat(fmt)
        for text, char_format in (boxes[number] if number < len(boxes) else None) or ():
            item.insertText(text, char_format)
        block, number = block.next(), number + 1
    cursor.endEditBlock()


def stored_copy(document):
    """A copy of `document` with its boxes as characters, as it is stored;
    None where it has no box to put back."""
    if not has_markers(document):
        return None
    boxes = []
    block = document.begin()
    while block.isValid():
        boxes.append(written_box(block))
        block = block.next()
    copy = document.clone()
    _first_item_kept(document, copy)
    _without_markers(copy, boxes)
    return copy


def _first_item_kept(document, copy):
    """Qt's copy of a document whose first block is an empty list item
    leaves that block out of the list: it joins it again."""
    source_list, first = document.begin().textList(), copy.begin()
    if source_list is None or first.textList() is not None:
        return
    fmt = document.begin().blockFormat()
    fmt.clearProperty(QtGui.QTextFormat.ObjectIndex)
    QtGui.QTextCursor(first).setBlockFormat(fmt)
    QtGui.QTextCursor(first).setBlockCharFormat(document.begin().charFormat())
    after = first.next()
    if source_list.itemNumber(document.begin().next()) == 1 and after.textList() is not None:
        after.textList().add(first)
    else:
        QtGui.QTextCursor(first).createList(source_list.format())


def stored_text(document):
    """The plain text of `document` with its boxes, as a reader of the
    stored note reads it."""
    copy = stored_copy(document)
    return (copy if copy is not None else document).toPlainText()


def holds_boxes(document, start, end):
    """Whether a checklist item begins between `start` and `end`."""
    block = document.findBlock(start)
    while block.isValid() and block.position() < end:
        if block.position() >= start and box_of(block) is not None:
            return True
        block = block.next()
    return False


def odf_of(document):
    """`document` as an OpenDocument text, as Qt offers a copy to others."""
    data = QtCore.QByteArray()
    buffer = QtCore.QBuffer(data)
    buffer.open(QtCore.QIODevice.WriteOnly)
    QtGui.QTextDocumentWriter(buffer, b"ODF").write(document)
    buffer.close()
    return data


def copied_selection(cursor, copy):
    """Puts the selection of `cursor` into the empty document `copy` as it
    would be stored: the items whose beginning is selected with their
    boxes as characters (a part of an item's text is copied without)."""
    start, end = cursor.selectionStart(), cursor.selectionEnd()
    QtGui.QTextCursor(copy).insertFragment(cursor.selection())
    boxes = []
    block = cursor.document().findBlock(start)
    while block.isValid() and block.position() <= end:
        boxes.append(written_box(block) if start <= block.position() < end else None)
        block = block.next()
    if len(boxes) + 1 == copy.blockCount() and not copy.begin().text():
        # Qt begins a copy that starts inside a list item with an empty
        # paragraph, which a paste would bring along.
        first = QtGui.QTextCursor(copy)
        first.deleteChar()
    if len(boxes) != copy.blockCount():
        # A selection of table cells: the copy's blocks are others.
        boxes = []
    _without_markers(copy, boxes)
