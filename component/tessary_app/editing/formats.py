# SPDX-License-Identifier: GPL-3.0-or-later
"""Character and paragraph formats that stay where the writer put them:
headings, the body format a new paragraph starts in, Clear Formatting,
text and highlight colours, and the state the toolbar shows.

Formats are merged into the document's own; nothing here changes the
document's default font, which is the note's (see the editor).
"""

import functools

from PyQt5 import QtGui

from . import checkboxes

# Heading level -> relative size, as Qt itself reads <h1> to <h3>.
HEADING_SIZES = {1: 3, 2: 2, 3: 1}

# A face that every desktop maps to its monospace font, and whose name the
# font tool recognises as monospace.
CODE_FAMILY = "monospace"
CODE_PROPERTIES = (QtGui.QTextFormat.FontFamily, QtGui.QTextFormat.FontFamilies,
                   QtGui.QTextFormat.FontFixedPitch, QtGui.QTextFormat.FontStyleHint)

# Properties that end with their paragraph: Enter at its end starts the
# next one without them.
PARAGRAPH_BOUND = (QtGui.QTextFormat.ForegroundBrush, QtGui.QTextFormat.BackgroundBrush,
                   QtGui.QTextFormat.FontSizeAdjustment, QtGui.QTextFormat.FontPointSize,
                   QtGui.QTextFormat.FontPixelSize)

# The small palettes of the toolbar: mid-tone text colours that read on a
# white page and on the dark one, and light highlights that always carry
# dark text, so they read in either theme.
TEXT_COLOURS = (("Red", "#d32f2f"), ("Orange", "#e0700b"), ("Green", "#2e8b3a"),
                ("Blue", "#2f6fd0"), ("Purple", "#8e44ad"), ("Grey", "#808080"))
HIGHLIGHT_COLOURS = (("Yellow", "#fff176"), ("Green", "#b9f6ca"), ("Blue", "#b3e5fc"),
                     ("Pink", "#f8bbd0"), ("Orange", "#ffd180"))
HIGHLIGHT_TEXT = "#1a1a1a"


# Faces that mean code whatever fonts this machine has, beside the editor's
# own: the common monospace ones, and the one Qt gives <code> and <pre>.
CODE_NAMES = {CODE_FAMILY, "courier new", "courier", "dejavu sans mono", "liberation mono",
              "noto mono", "noto sans mono", "consolas", "menlo", "monaco", "source code pro"}


@functools.lru_cache(maxsize=1)
def _code_names():
    # Asked once: the system's fixed font takes 0.15 ms to ask for, and the
    # format under the cursor is looked at twice a keystroke.
    return CODE_NAMES | {QtGui.QFontDatabase.systemFont(
        QtGui.QFontDatabase.FixedFont).family().lower()}


def is_code(fmt):
    """Text set in a code face (Ctrl+E, pasted or imported code)."""
    if fmt.fontFixedPitch():
        return True
    names = _code_names()
    families = [fmt.fontFamily(), *(fmt.fontFamilies() or [])]
    if any(isinstance(family, str) and family.strip("'\" ").lower() in names
           for family in families if family):
        return True
    return bool(fmt.fontFamily()) and QtGui.QFontInfo(fmt.font()).fixedPitch()


def code_char_format():
    """The Code format (Ctrl+E): the code face alone, so that a family the
    text had before (the note's, a pasted one) never comes first."""
    fmt = QtGui.QTextCharFormat()
    fmt.setFontFamily(CODE_FAMILY)
    fmt.setFontFamilies([CODE_FAMILY])
    fmt.setFontFixedPitch(True)
    fmt.setFontStyleHint(QtGui.QFont.TypeWriter)
    return fmt


def clear_char_properties(cursor, properties):
    """Removes `properties` from the character formats of the cursor's
    selection (mergeCharFormat can add properties, not remove them).  The
    runs are collected first: a format set while a block's fragments are
    walked merges them, and the walk would never end."""
    document = cursor.document()
    start, end = cursor.selectionStart(), cursor.selectionEnd()
    for low, high, fmt in fragments_in(document, start, end):
        piece = QtGui.QTextCursor(document)
        piece.setPosition(low)
        piece.setPosition(high, QtGui.QTextCursor.KeepAnchor)
        piece.setCharFormat(without(fmt, properties))
    block = document.findBlock(start)
    while block.isValid() and block.position() <= end:
        QtGui.QTextCursor(block).setBlockCharFormat(without(block.charFormat(), properties))
        block = block.next()


def without(fmt, properties):
    fmt = QtGui.QTextCharFormat(fmt)
    for prop in properties:
        fmt.clearProperty(prop)
    return fmt


def heading_char_format(level):
    fmt = QtGui.QTextCharFormat()
    fmt.setProperty(QtGui.QTextFormat.FontSizeAdjustment, HEADING_SIZES.get(level, 0))
    fmt.setFontWeight(QtGui.QFont.Bold if level else QtGui.QFont.Normal)
    return fmt


HEADING_PROPERTIES = (QtGui.QTextFormat.FontPointSize, QtGui.QTextFormat.FontPixelSize,
                      QtGui.QTextFormat.FontSizeAdjustment, QtGui.QTextFormat.FontWeight)


def apply_heading(blocks, level):
    """Makes `blocks` headings of `level` (1 to 3), or body text (0)."""
    for block in blocks:
        cursor = QtGui.QTextCursor(block)
        block_format = block.blockFormat()
        block_format.setHeadingLevel(level)
        if not level:
            for prop in (QtGui.QTextFormat.BlockTopMargin, QtGui.QTextFormat.BlockBottomMargin):
                block_format.clearProperty(prop)
        cursor.setBlockFormat(block_format)
        cursor.movePosition(QtGui.QTextCursor.EndOfBlock, QtGui.QTextCursor.KeepAnchor)
        clear_char_properties(cursor, HEADING_PROPERTIES if not level else
                              (QtGui.QTextFormat.FontPointSize, QtGui.QTextFormat.FontPixelSize))
        if level:
            cursor.mergeCharFormat(heading_char_format(level))
            cursor.mergeBlockCharFormat(heading_char_format(level))


def typing_format_for_heading(current, level):
    """The format typed next, after the paragraph became a heading."""
    if not level:
        return without(current, HEADING_PROPERTIES)
    current = without(current, (QtGui.QTextFormat.FontPointSize, QtGui.QTextFormat.FontPixelSize))
    current.merge(heading_char_format(level))
    return current


def next_paragraph_formats(block, typing):
    """The block and character formats of the paragraph that Enter at the
    end of `block` starts: body text after a heading, and neither colours
    nor sizes carried on; lists, alignment, bold or code go on."""
    block_format = QtGui.QTextBlockFormat(block.blockFormat())
    char_format = without(typing, PARAGRAPH_BOUND)
    if block_format.headingLevel():
        block_format.setHeadingLevel(0)
        for prop in (QtGui.QTextFormat.BlockTopMargin, QtGui.QTextFormat.BlockBottomMargin):
            block_format.clearProperty(prop)
        char_format = without(char_format, (QtGui.QTextFormat.FontWeight,))
    return block_format, char_format


def fragments_in(document, start, end):
    """(start, end, char format) of every run of the document's text
    between `start` and `end`, collected before anything changes them."""
    runs = []
    block = document.findBlock(start)
    while block.isValid() and block.position() <= end:
        iterator = block.begin()
        while not iterator.atEnd():
            fragment = iterator.fragment()
            low = max(start, fragment.position())
            high = min(end, fragment.position() + fragment.length())
            if low < high:
                runs.append((low, high, fragment.charFormat()))
            iterator += 1
        block = block.next()
    return runs


def clear_formatting(cursor):
    """Clear Formatting: the selection's characters lose every format but
    their links, and its headings become body text; in one undo step.
    Returns the format to type in next."""
    if not cursor.hasSelection():
        return QtGui.QTextCharFormat()
    document = cursor.document()
    start, end = cursor.selectionStart(), cursor.selectionEnd()
    cursor.beginEditBlock()
    for low, high, fmt in fragments_in(document, start, end):
        piece = QtGui.QTextCursor(document)
        piece.setPosition(low)
        piece.setPosition(high, QtGui.QTextCursor.KeepAnchor)
        piece.setCharFormat(keep_links(fmt, QtGui.QTextCharFormat()))
    blocks = []
    block = document.findBlock(start)
    while block.isValid() and block.position() <= end:
        blocks.append(block)
        block = block.next()
    apply_heading([b for b in blocks if b.blockFormat().headingLevel()], 0)
    for low, high, fmt in fragments_in(document, start, end):
        if fmt.fontWeight() != QtGui.QFont.Normal and not fmt.isImageFormat():
            piece = QtGui.QTextCursor(document)
            piece.setPosition(low)
            piece.setPosition(high, QtGui.QTextCursor.KeepAnchor)
            piece.setCharFormat(keep_links(fmt, QtGui.QTextCharFormat()))
    for block in blocks:
        QtGui.QTextCursor(block).setBlockCharFormat(QtGui.QTextCharFormat())
    cursor.endEditBlock()
    return QtGui.QTextCharFormat()


def keep_links(source, target):
    """`target` with the link of `source`, if it has one; an image stays an
    image."""
    if source.isImageFormat():
        image = QtGui.QTextImageFormat()
        image.setName(source.toImageFormat().name())
        for prop in (QtGui.QTextFormat.ImageWidth, QtGui.QTextFormat.ImageHeight):
            if source.hasProperty(prop):
                image.setProperty(prop, source.property(prop))
        target = image
    if source.isAnchor():
        target.setAnchor(True)
        target.setAnchorHref(source.anchorHref())
    return target


def text_colour_format(colour):
    """The format for text `colour` (a name, or None for the page's own)."""
    fmt = QtGui.QTextCharFormat()
    if colour:
        fmt.setForeground(QtGui.QColor(colour))
    return fmt


def highlight_format(colour):
    fmt = QtGui.QTextCharFormat()
    if colour:
        fmt.setBackground(QtGui.QColor(colour))
        fmt.setForeground(QtGui.QColor(HIGHLIGHT_TEXT))
    return fmt


def format_state(cursor, typing):
    """What the toolbar and style box show for the text at `cursor`, whose
    format for typing is `typing`: a dict of bold, italic, underline,
    strike, code, list (a list style or None), checklist, heading (0 to 3),
    colour and highlight (names or None)."""
    block = cursor.block()
    heading = block.blockFormat().headingLevel()
    current = cursor.currentList()
    weight = typing.fontWeight()
    colour = typing.foreground().color().name() \
        if typing.hasProperty(QtGui.QTextFormat.ForegroundBrush) else None
    highlight = typing.background().color().name() \
        if typing.hasProperty(QtGui.QTextFormat.BackgroundBrush) else None
    return {
        # A heading's own weight is its style, not Bold.
        "bold": weight > QtGui.QFont.Medium and not heading,
        "italic": typing.fontItalic(),
        "underline": typing.fontUnderline() and not typing.isAnchor(),
        "strike": typing.fontStrikeOut(),
        "code": bool(is_code(typing)),
        "list": current.format().style() if current is not None else None,
        "checklist": checkboxes.box_of(block) is not None,
        "heading": heading if heading in HEADING_SIZES else 0,
        "colour": None if highlight and colour == QtGui.QColor(HIGHLIGHT_TEXT).name() else colour,
        "highlight": highlight,
    }
