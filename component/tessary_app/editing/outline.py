# SPDX-License-Identifier: GPL-3.0-or-later
"""Lists and outlines: nesting and un-nesting list items, Enter on an
empty item, checklists, and moving paragraphs up and down.

A nested list is a list of its own with a deeper indent, as Qt writes and
reads nested <ul>/<ol>: an item indented under another joins the list of
the same depth just above it, so its numbering goes on.  A checklist is a
bulleted list whose items have a box as their marker (see checkboxes: it
is stored as a \u2610 or \u2611 at the start of the item's text).
"""

from PyQt5 import QtGui

from . import checkboxes
from .checkboxes import CHECKED, UNCHECKED, box_of

# List styles by depth: bullets and numbers change their look per level.
BULLETS = (QtGui.QTextListFormat.ListDisc, QtGui.QTextListFormat.ListCircle,
           QtGui.QTextListFormat.ListSquare)
NUMBERS = (QtGui.QTextListFormat.ListDecimal, QtGui.QTextListFormat.ListLowerAlpha,
           QtGui.QTextListFormat.ListLowerRoman)


def style_at_depth(style, depth):
    """The style a list of `style`'s kind takes at `depth` (1 = top)."""
    for family in (BULLETS, NUMBERS):
        if style in family:
            return family[(depth - 1) % len(family)]
    return style


def selected_blocks(cursor):
    """The blocks that the cursor's selection touches (a selection that ends
    at the start of a block does not take that block)."""
    document = cursor.document()
    first = document.findBlock(cursor.selectionStart())
    last = document.findBlock(cursor.selectionEnd())
    if cursor.hasSelection() and last != first and cursor.selectionEnd() == last.position():
        last = last.previous()
    blocks, block = [], first
    while block.isValid():
        blocks.append(block)
        if block == last:
            break
        block = block.next()
    return blocks


def list_depth(block):
    text_list = block.textList()
    return text_list.format().indent() if text_list is not None else 0


def list_above(block, depth):
    """The list of `depth` that `block` can join: the nearest one above it,
    with nothing shallower in between."""
    above = block.previous()
    while above.isValid():
        above_depth = list_depth(above)
        if above_depth == depth:
            return above.textList()
        if above_depth < depth:
            return None
        above = above.previous()
    return None


def leave_list(block, indent=None):
    """Takes `block` out of its list with the paragraph indent `indent`
    (None: the one it had).  Qt's QTextList.remove adds the list's indent
    to the paragraph's, which would push it further right at every move."""
    kept = block.blockFormat().indent() if indent is None else indent
    block.textList().remove(block)
    fmt = block.blockFormat()
    fmt.setIndent(kept)
    QtGui.QTextCursor(block).setBlockFormat(fmt)


def move_to_depth(block, depth, style):
    """Puts `block` into a list of `depth` (0: out of every list)."""
    cursor = QtGui.QTextCursor(block)
    current = block.textList()
    if depth == 0:
        if current is not None:
            # A checklist item's box stays, as the characters it is stored as.
            checkboxes.box_as_characters(block)
            leave_list(block, 0)
        else:
            fmt = block.blockFormat()
            fmt.setIndent(0)
            cursor.setBlockFormat(fmt)
        return
    target = list_above(block, depth)
    if target is not None and target is not current:
        if current is not None:
            leave_list(block)
        target.add(block)
        checkboxes.markers_from_boxes(block.document(), block, block)
        return
    if target is None:
        fmt = QtGui.QTextListFormat()
        fmt.setStyle(style_at_depth(style, depth))
        fmt.setIndent(depth)
        if current is not None:
            leave_list(block)
        new = cursor.createList(fmt)
        new.add(block)
        checkboxes.markers_from_boxes(block.document(), block, block)


def change_depth(cursor, step):
    """Indents (+1) or outdents (-1) the list items of the selection, in
    one undo step.  False where the selection holds no list item."""
    blocks = [block for block in selected_blocks(cursor) if block.textList() is not None]
    if not blocks:
        return False
    cursor.beginEditBlock()
    for block in blocks:
        text_list = block.textList()
        style = text_list.format().style()
        move_to_depth(block, max(0, list_depth(block) + step), style)
    cursor.endEditBlock()
    return True


def is_empty_item(block):
    return block.textList() is not None and not block.text()


def end_empty_item(cursor):
    """Enter on an empty list item: one level out, or out of the list at
    the top level.  False where the cursor is not on an empty item."""
    block = cursor.block()
    if cursor.hasSelection() or not is_empty_item(block):
        return False
    cursor.beginEditBlock()
    checkboxes.set_box(block, None)
    move_to_depth(block, list_depth(block) - 1, block.textList().format().style())
    cursor.endEditBlock()
    return True


# ---------------------------------------------------------------- checklists

def toggle_box(block):
    """Ticks or unticks a checklist item; False where `block` is none."""
    box = box_of(block)
    if box is None:
        return False
    checkboxes.set_box(block, CHECKED if box == UNCHECKED else UNCHECKED)
    return True


def continue_checklist(cursor, previous, split_at_start=False):
    """After Enter on the checklist item `previous`, the new item has an
    empty box; where Enter split the item before its text
    (`split_at_start`), the new empty item above gets it and the text
    keeps its own box."""
    new = cursor.block()
    if box_of(previous) is None or new.textList() is None:
        return
    if split_at_start:
        QtGui.QTextCursor(new).setBlockFormat(previous.blockFormat())
        checkboxes.new_box(previous)
    else:
        checkboxes.new_box(new)


def toggle_checklist(cursor):
    """Makes the selected paragraphs a checklist, or plain list items again
    when they are one already; in one undo step."""
    blocks = selected_blocks(cursor)
    undo = all(box_of(block) is not None for block in blocks)
    cursor.beginEditBlock()
    if any(block.textList() is None for block in blocks):
        fmt = QtGui.QTextListFormat()
        fmt.setStyle(QtGui.QTextListFormat.ListDisc)
        fmt.setIndent(1)
        QtGui.QTextCursor(blocks[0]).createList(fmt)
        for block in blocks[1:]:
            if block.textList() is None:
                blocks[0].textList().add(block)
    for block in blocks:
        if undo:
            checkboxes.set_box(block, None)
        elif box_of(block) is None:
            # A box typed as a character becomes the item's box.
            checkboxes.markers_from_boxes(block.document(), block, block)
            if box_of(block) is None:
                checkboxes.new_box(block)
    cursor.endEditBlock()


# ------------------------------------------------------------------ moving

def take_block(block):
    """What is needed to put `block` back elsewhere: its formats and its
    runs of text (a fragment of a whole list item would bring a new list)."""
    runs = []
    iterator = block.begin()
    while not iterator.atEnd():
        fragment = iterator.fragment()
        runs.append((fragment.text(), fragment.charFormat()))
        iterator += 1
    return block.blockFormat(), block.charFormat(), runs


def put_runs(cursor, runs):
    for text, fmt in runs:
        cursor.insertText(text, fmt)


def put_block_after(block, taken):
    fmt, char_format, runs = taken
    cursor = QtGui.QTextCursor(block)
    cursor.movePosition(QtGui.QTextCursor.EndOfBlock)
    cursor.insertBlock(fmt, char_format)
    put_runs(cursor, runs)


def put_block_before(block, taken):
    fmt, char_format, runs = taken
    start = block.position()
    cursor = QtGui.QTextCursor(block)
    cursor.insertBlock(block.blockFormat(), block.charFormat())
    cursor.setPosition(start)
    cursor.setBlockFormat(fmt)
    cursor.setBlockCharFormat(char_format)
    put_runs(cursor, runs)


def remove_block(block):
    """Removes `block` with one paragraph separator."""
    cursor = QtGui.QTextCursor(block)
    if block.next().isValid():
        cursor.setPosition(block.position() + block.length(), QtGui.QTextCursor.KeepAnchor)
    else:
        cursor.setPosition(block.previous().position() + block.previous().length() - 1)
        cursor.setPosition(block.position() + block.length() - 1, QtGui.QTextCursor.KeepAnchor)
    cursor.removeSelectedText()


def move_blocks(cursor, up):
    """Moves the selected paragraphs or list items one place up or down,
    past their neighbour, in one undo step; the selection moves with them.
    False at the edge of the note."""
    blocks = selected_blocks(cursor)
    neighbour = blocks[0].previous() if up else blocks[-1].next()
    if not neighbour.isValid():
        return False
    anchor, position = cursor.anchor(), cursor.position()
    shift = neighbour.length() * (-1 if up else 1)
    taken = take_block(neighbour)
    cursor.beginEditBlock()
    if up:
        put_block_after(blocks[-1], taken)
    else:
        put_block_before(blocks[0], taken)
    remove_block(neighbour)
    cursor.endEditBlock()
    cursor.setPosition(anchor + shift)
    cursor.setPosition(position + shift, QtGui.QTextCursor.KeepAnchor)
    return True
