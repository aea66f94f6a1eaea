# SPDX-License-Identifier: GPL-3.0-or-later
"""What a paste or a drop puts into a note.

- HTML keeps its formatting but not its fonts: the note's own fonts apply.
  Monospace text stays monospace, as the Code format; headings keep their
  relative size.
- Pictures (PNG, JPEG, GIF) and image files become `data:` images (see
  images); images inside pasted HTML that are local files are taken in the
  same way, while remote ones keep their address and are never fetched.
  HTML that holds only images beside a picture (a browser's Copy Image)
  gives the picture.
- Text of several tab-separated rows and columns (a spreadsheet's, when it
  gives no HTML) becomes a table; HTML tables stay tables.
- Into a code block, only text is pasted: code keeps its own format.
- List items that begin with a checklist box (\u2610, \u2611: as a note
  is stored, and as Tessary copies checklist items) are checklist items.
- Anything else that has text gives its text; Paste as Plain Text takes the
  text of whatever the clipboard holds, HTML alone included.
"""

from PyQt5 import QtCore, QtGui

from . import checkboxes, code_blocks, formats, images, outline, resources, tables

# Fonts of pasted text that are dropped: the note's own fonts apply.
FOREIGN_FONT_PROPERTIES = (
    QtGui.QTextFormat.FontFamily,
    QtGui.QTextFormat.FontFamilies,
    QtGui.QTextFormat.FontStyleHint,
    QtGui.QTextFormat.FontPointSize,
    QtGui.QTextFormat.FontPixelSize,
    QtGui.QTextFormat.FontSizeAdjustment,
    QtGui.QTextFormat.FontFixedPitch,
)

IMAGE_TYPES = ("image/png", "image/jpeg", "image/gif")


def code_ranges(document):
    """(start, end) of every run of code in `document`: monospace text, and
    preformatted paragraphs whole."""
    ranges = []
    block = document.begin()
    while block.isValid():
        if block.blockFormat().nonBreakableLines():
            ranges.append((block.position(), block.position() + block.length() - 1))
            block = block.next()
            continue
        iterator = block.begin()
        while not iterator.atEnd():
            fragment = iterator.fragment()
            if formats.is_code(fragment.charFormat()):
                ranges.append((fragment.position(), fragment.position() + fragment.length()))
            iterator += 1
        block = block.next()
    return ranges


def local_images_inline(document, errors):
    """Local image files of pasted HTML become data: images; those that
    cannot be read are left to show as missing."""
    pictures = [(low, high, fmt.toImageFormat())
                for low, high, fmt in formats.fragments_in(document, 0, document.characterCount())
                if fmt.isImageFormat()]
    for low, high, image_format in pictures:
        url = QtCore.QUrl(image_format.name())
        path = resources.local_path(url, QtCore.QUrl()) if not url.isRelative() else None
        if path is None:
            continue
        try:
            address, image = images.from_file(path)
        except images.ImageRefused as refused:
            errors.append(str(refused))
            continue
        image_format.setName(address)
        document.addResource(QtGui.QTextDocument.ImageResource, QtCore.QUrl(address), image)
        piece = QtGui.QTextCursor(document)
        piece.setPosition(low)
        piece.setPosition(high, QtGui.QTextCursor.KeepAnchor)
        piece.setCharFormat(image_format)


def pasted_document(html, errors=None):
    """Pasted HTML as a document, with its formatting but none of its font
    families and sizes; code gets the Code format and headings keep their
    relative size."""
    from .document import NoteDocument

    document = NoteDocument()
    html = code_blocks.language_on_pre(html)
    document.setHtml(html)
    code_blocks.restore_code_lines(document, html)
    code = code_ranges(document)
    everything = QtGui.QTextCursor(document)
    everything.select(QtGui.QTextCursor.Document)
    formats.clear_char_properties(everything, FOREIGN_FONT_PROPERTIES)
    code_format = formats.code_char_format()
    for start, end in code:
        piece = QtGui.QTextCursor(document)
        piece.setPosition(start)
        piece.setPosition(end, QtGui.QTextCursor.KeepAnchor)
        piece.mergeCharFormat(code_format)
    block = document.begin()
    while block.isValid():
        level = block.blockFormat().headingLevel()
        if level in formats.HEADING_SIZES:
            heading = QtGui.QTextCursor(block)
            heading.movePosition(QtGui.QTextCursor.EndOfBlock, QtGui.QTextCursor.KeepAnchor)
            size = QtGui.QTextCharFormat()
            size.setProperty(QtGui.QTextFormat.FontSizeAdjustment, formats.HEADING_SIZES[level])
            heading.mergeCharFormat(size)
        block = block.next()
    local_images_inline(document, errors if errors is not None else [])
    checkboxes.markers_from_boxes(document)
    return document


def without_foreign_fonts(html, errors=None):
    """The pasted HTML as a fragment (see pasted_document)."""
    return QtGui.QTextDocumentFragment(pasted_document(html, errors))


def paste_html(cursor, html, errors):
    """Inserts pasted HTML at the cursor.  Pasted on an empty line, its
    first paragraph keeps its own kind (a heading stays a heading, code
    code): Qt
    gives the first pasted paragraph the format of the line it lands on."""
    document = pasted_document(html, errors)
    cursor.beginEditBlock()
    cursor.removeSelectedText()
    landing = cursor.block()
    on_empty_line = landing.length() == 1
    level = document.begin().blockFormat().headingLevel()
    language = code_blocks.language_of(document.begin())
    # The first paragraph takes the format of the line it lands on: its box
    # is the box of the item it lands at the start of, else goes with its
    # text as characters (a box again where that is a list item).
    first_box = checkboxes.box_of(document.begin())
    if first_box is not None and checkboxes.box_of(landing) is not None and \
            cursor.positionInBlock() == 0:
        checkboxes.set_box(landing, first_box)
    else:
        checkboxes.box_as_characters(document.begin())
    first_text = document.begin().text()
    cursor.insertFragment(QtGui.QTextDocumentFragment(document))
    if first_box is not None and on_empty_line and first_text and not landing.text() and \
            landing.next().isValid():
        # Qt put the checklist pasted on an empty line after that line.
        after = landing.next()
        outline.remove_block(landing)
        landing = after
    checkboxes.markers_from_boxes(cursor.document(), landing, cursor.block())
    if on_empty_line and level in formats.HEADING_SIZES:
        formats.apply_heading([landing], level)
    if on_empty_line and language is not None:
        code_blocks.make_code_block(landing, language)
    cursor.endEditBlock()


def image_files(source):
    return [url.toLocalFile() for url in source.urls()
            if url.isLocalFile() and url.toLocalFile().lower().endswith(resources.IMAGE_SUFFIXES)]


def has_picture(source):
    return source.hasImage() or any(source.hasFormat(kind) for kind in IMAGE_TYPES)


def only_images(html):
    """True when pasted HTML is nothing but images, as a browser's Copy
    Image gives beside the picture itself: the picture is taken then, since
    the HTML names a web address that is never fetched."""
    if "<img" not in html.lower():
        return False
    text = QtGui.QTextDocumentFragment.fromHtml(html).toPlainText()
    return not text.replace("\ufffc", "").strip()


def picture(source):
    """(image, its encoded file or None) of a pasted picture."""
    for kind in IMAGE_TYPES:
        if source.hasFormat(kind):
            data = bytes(source.data(kind))
            try:
                return resources.decode_image(data), data
            except resources.Refused:
                continue
    return QtGui.QImage(source.imageData()), None


def can_insert(source):
    return source.hasHtml() or source.hasText() or has_picture(source) or \
        bool(image_files(source))


def insert(editor, source, full_size=False):
    """Inserts what `source` holds at the editor's cursor, in one undo step.
    Refusals (an image past the limit) are told through editor.message.
    False when `source` holds nothing this module takes."""
    cursor = editor.textCursor()
    errors = []
    files = image_files(source)
    if files or (has_picture(source) and (not source.hasHtml() or only_images(source.html()))):
        cursor.beginEditBlock()
        if files:
            for path in files:
                try:
                    images.insert_image(cursor, *images.from_file(path, full_size))
                except images.ImageRefused as refused:
                    errors.append(str(refused))
        else:
            try:
                image, original = picture(source)
                images.insert_image(cursor, *images.as_stored(image, original, full_size))
            except images.ImageRefused as refused:
                errors.append(str(refused))
        cursor.endEditBlock()
    elif code_blocks.language_of(cursor.block()) is not None and \
            (source.hasHtml() or source.hasText()):
        cursor.insertText(plain_text(source))
    elif source.hasHtml():
        paste_html(cursor, source.html(), errors)
    elif source.hasText():
        rows = tables.rows_of_text(source.text()) if cursor.currentTable() is None else None
        if rows is not None:
            tables.insert_cells(cursor, rows)
            editor.setTextCursor(cursor)
        else:
            cursor.beginEditBlock()
            landing = cursor.document().findBlock(cursor.selectionStart())
            cursor.insertText(source.text())
            checkboxes.markers_from_boxes(cursor.document(), landing, cursor.block())
            cursor.endEditBlock()
    else:
        return False
    for error in errors:
        editor.message.emit(error)
    return True


def plain_text(source):
    """The text of whatever `source` holds: its text, or the text of its HTML."""
    if source is None:
        return ""
    if source.hasText() and source.text():
        return source.text()
    if source.hasHtml():
        return QtGui.QTextDocumentFragment.fromHtml(source.html()).toPlainText()
    return ""
