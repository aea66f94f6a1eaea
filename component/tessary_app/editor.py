# SPDX-License-Identifier: GPL-3.0-or-later
"""The note editor: Qt's rich-text editor showing an open note's document
(open_note), with a paste that leaves foreign fonts behind, links opened
with Ctrl+click, and the formatting commands of the toolbar.  What cannot
be shown as a note (a note that cannot be read, a database that is busy)
is shown as a notice, in a document of the editor's own that is never
saved."""

from PyQt5 import QtCore, QtGui, QtWidgets

from .theme import page_palette

# Fonts of pasted text that are dropped: the note's own fonts apply.
FOREIGN_FONT_PROPERTIES = (
    QtGui.QTextFormat.FontFamily,
    QtGui.QTextFormat.FontFamilies,
    QtGui.QTextFormat.FontStyleHint,
    QtGui.QTextFormat.FontPointSize,
    QtGui.QTextFormat.FontPixelSize,
    QtGui.QTextFormat.FontSizeAdjustment,
)

# A face that every desktop maps to its monospace font, and whose name the
# font tool recognises as monospace.
CODE_FAMILY = "monospace"

# Heading level -> relative size, as Qt itself reads <h1> to <h3>.
HEADING_SIZES = {1: 3, 2: 2, 3: 1}

LINK_SCHEMES = ("http", "https", "mailto")


def clear_char_properties(cursor, properties):
    """Removes `properties` from the character formats of the cursor's
    selection (mergeCharFormat can add properties, not remove them)."""
    document = cursor.document()
    start, end = cursor.selectionStart(), cursor.selectionEnd()
    block = document.findBlock(start)
    while block.isValid() and block.position() <= end:
        iterator = block.begin()
        while not iterator.atEnd():
            fragment = iterator.fragment()
            low = max(start, fragment.position())
            high = min(end, fragment.position() + fragment.length())
            if low < high:
                fmt = fragment.charFormat()
                for prop in properties:
                    fmt.clearProperty(prop)
                piece = QtGui.QTextCursor(document)
                piece.setPosition(low)
                piece.setPosition(high, QtGui.QTextCursor.KeepAnchor)
                piece.setCharFormat(fmt)
            iterator += 1
        fmt = block.charFormat()
        for prop in properties:
            fmt.clearProperty(prop)
        edge = QtGui.QTextCursor(block)
        edge.setBlockCharFormat(fmt)
        block = block.next()


def without_foreign_fonts(html):
    """A fragment of pasted HTML with its formatting but none of its font
    families and sizes; headings keep their relative size."""
    document = QtGui.QTextDocument()
    document.setHtml(html)
    everything = QtGui.QTextCursor(document)
    everything.select(QtGui.QTextCursor.Document)
    clear_char_properties(everything, FOREIGN_FONT_PROPERTIES)
    block = document.begin()
    while block.isValid():
        level = block.blockFormat().headingLevel()
        if level in HEADING_SIZES:
            heading = QtGui.QTextCursor(block)
            heading.movePosition(QtGui.QTextCursor.EndOfBlock, QtGui.QTextCursor.KeepAnchor)
            size = QtGui.QTextCharFormat()
            size.setProperty(QtGui.QTextFormat.FontSizeAdjustment, HEADING_SIZES[level])
            heading.mergeCharFormat(size)
        block = block.next()
    return QtGui.QTextDocumentFragment(document)


def is_code(fmt):
    return fmt.fontFixedPitch() or QtGui.QFontInfo(fmt.font()).fixedPitch()


class NoteEditor(QtWidgets.QTextEdit):
    """The editor of the open note."""

    def __init__(self):
        super().__init__()
        self.setObjectName("editor")
        self.setAcceptRichText(True)
        self.setPalette(page_palette(self.palette()))
        self.setPlaceholderText("")
        self.setMouseTracking(True)
        # Not a child of the editor: Qt deletes a document that is its
        # editor's child when another one is shown.
        self._owner = QtCore.QObject(self)
        self.notice_document = QtGui.QTextDocument(self._owner)
        self.setDocument(self.notice_document)
        self.setReadOnly(True)
        self._place = None

    @property
    def showing_notice(self):
        return self.document() is self.notice_document

    # ------------------------------------------------------------ showing

    def show_document(self, document, editable):
        """Shows a note's document; the cursor starts at its beginning."""
        if self.document() is not document:
            self.setDocument(document)
        self.setReadOnly(not editable)

    def show_notice(self, text):
        document = self.notice_document
        document.setDefaultFont(self.font())
        document.setPlainText(text)
        cursor = QtGui.QTextCursor(document)
        cursor.select(QtGui.QTextCursor.Document)
        fmt = QtGui.QTextCharFormat()
        fmt.setFontItalic(True)
        fmt.setForeground(QtGui.QColor(100, 100, 100))
        cursor.mergeCharFormat(fmt)
        document.clearUndoRedoStacks()
        document.setModified(False)
        if self.document() is not document:
            self.setDocument(document)
        self.setReadOnly(True)

    def remember_place(self):
        """Before the document's text is replaced: where the reader is."""
        self._place = (self.textCursor().anchor(), self.textCursor().position(),
                       self.verticalScrollBar().value())

    def restore_place(self, place_map):
        """After it was replaced: the same place in the new text."""
        if self._place is None:
            return
        anchor, position, scrolled = self._place
        self._place = None
        end = max(0, self.document().characterCount() - 1)
        cursor = self.textCursor()
        cursor.setPosition(min(place_map(anchor), end))
        cursor.setPosition(min(place_map(position), end), QtGui.QTextCursor.KeepAnchor)
        self.setTextCursor(cursor)
        self.verticalScrollBar().setValue(scrolled)

    def keyPressEvent(self, event):
        # Enter on an empty list item ends the list, as in most editors.
        cursor = self.textCursor()
        if event.key() in (QtCore.Qt.Key_Return, QtCore.Qt.Key_Enter) \
                and not event.modifiers() and not self.isReadOnly() \
                and cursor.currentList() is not None and not cursor.block().text():
            block = cursor.block()
            cursor.beginEditBlock()
            block.textList().remove(block)
            fmt = block.blockFormat()
            fmt.setIndent(0)
            cursor.setBlockFormat(fmt)
            cursor.endEditBlock()
            return
        super().keyPressEvent(event)
        # Tab and Shift+Tab are the writer's: what the editor does not use
        # them for goes nowhere, never to the window, which would move the
        # focus to the list.
        if event.key() in (QtCore.Qt.Key_Tab, QtCore.Qt.Key_Backtab) and not self.isReadOnly():
            event.accept()

    # ------------------------------------------------------------- pasting

    def insertFromMimeData(self, source):
        if self.isReadOnly():
            return
        if source.hasHtml():
            self.textCursor().insertFragment(without_foreign_fonts(source.html()))
            self.ensureCursorVisible()
        elif source.hasText():
            self.textCursor().insertText(source.text())
            self.ensureCursorVisible()
        else:
            super().insertFromMimeData(source)

    def paste_plain_text(self):
        """Pastes the clipboard's text alone, in the format at the cursor."""
        if self.isReadOnly():
            return
        text = QtWidgets.QApplication.clipboard().text()
        if text:
            self.textCursor().insertText(text)
            self.ensureCursorVisible()

    # --------------------------------------------------------------- links

    def mouseReleaseEvent(self, event):
        anchor = self.anchorAt(event.pos())
        if anchor and event.modifiers() & QtCore.Qt.ControlModifier:
            url = QtCore.QUrl(anchor)
            if url.scheme() in LINK_SCHEMES:
                QtGui.QDesktopServices.openUrl(url)
            return
        super().mouseReleaseEvent(event)

    def mouseMoveEvent(self, event):
        super().mouseMoveEvent(event)
        over_link = bool(self.anchorAt(event.pos()))
        self.viewport().setCursor(QtCore.Qt.PointingHandCursor if over_link
                                  else QtCore.Qt.IBeamCursor)
        self.setToolTip("Ctrl+click to open the link" if over_link else "")

    # ---------------------------------------------------------- formatting

    def _merge(self, fmt):
        """Formats the selection, and what is typed next."""
        self.mergeCurrentCharFormat(fmt)

    def set_bold(self, on):
        fmt = QtGui.QTextCharFormat()
        fmt.setFontWeight(QtGui.QFont.Bold if on else QtGui.QFont.Normal)
        self._merge(fmt)

    def set_italic(self, on):
        fmt = QtGui.QTextCharFormat()
        fmt.setFontItalic(on)
        self._merge(fmt)

    def set_underline(self, on):
        fmt = QtGui.QTextCharFormat()
        fmt.setFontUnderline(on)
        self._merge(fmt)

    def set_code(self, on):
        if on:
            fmt = QtGui.QTextCharFormat()
            fmt.setFontFamily(CODE_FAMILY)
            fmt.setFontFixedPitch(True)
            fmt.setFontStyleHint(QtGui.QFont.TypeWriter)
            self._merge(fmt)
            return
        cursor = self.textCursor()
        code = (QtGui.QTextFormat.FontFamily, QtGui.QTextFormat.FontFamilies,
                QtGui.QTextFormat.FontFixedPitch, QtGui.QTextFormat.FontStyleHint)
        cursor.beginEditBlock()
        clear_char_properties(cursor, code)
        cursor.endEditBlock()
        fmt = self.currentCharFormat()
        for prop in code:
            fmt.clearProperty(prop)
        self.setCurrentCharFormat(fmt)

    def toggle_list(self, style):
        """Makes the selected paragraphs a list of `style`, or plain
        paragraphs again when they are one already."""
        cursor = self.textCursor()
        current = cursor.currentList()
        cursor.beginEditBlock()
        if current is not None and current.format().style() == style:
            block = self.document().findBlock(cursor.selectionStart())
            last = self.document().findBlock(cursor.selectionEnd())
            while block.isValid():
                if block.textList() is not None:
                    block.textList().remove(block)
                    fmt = block.blockFormat()
                    fmt.setIndent(0)
                    QtGui.QTextCursor(block).setBlockFormat(fmt)
                if block == last:
                    break
                block = block.next()
        elif current is not None:
            fmt = current.format()
            fmt.setStyle(style)
            current.setFormat(fmt)
        else:
            fmt = QtGui.QTextListFormat()
            fmt.setStyle(style)
            cursor.createList(fmt)
        cursor.endEditBlock()

    def set_heading(self, level):
        """Makes the selected paragraphs headings of `level` (1 to 3), or
        body text (0)."""
        cursor = self.textCursor()
        cursor.beginEditBlock()
        start = self.document().findBlock(cursor.selectionStart())
        end = self.document().findBlock(cursor.selectionEnd())
        block = start
        while block.isValid():
            block_cursor = QtGui.QTextCursor(block)
            block_format = block.blockFormat()
            block_format.setHeadingLevel(level)
            block_cursor.setBlockFormat(block_format)
            block_cursor.movePosition(QtGui.QTextCursor.EndOfBlock,
                                      QtGui.QTextCursor.KeepAnchor)
            clear_char_properties(block_cursor, (QtGui.QTextFormat.FontPointSize,
                                                 QtGui.QTextFormat.FontPixelSize))
            fmt = QtGui.QTextCharFormat()
            fmt.setProperty(QtGui.QTextFormat.FontSizeAdjustment, HEADING_SIZES.get(level, 0))
            fmt.setFontWeight(QtGui.QFont.Bold if level else QtGui.QFont.Normal)
            block_cursor.mergeCharFormat(fmt)
            block_cursor.mergeBlockCharFormat(fmt)
            if block == end:
                break
            block = block.next()
        cursor.endEditBlock()
        heading = QtGui.QTextCharFormat()
        heading.setProperty(QtGui.QTextFormat.FontSizeAdjustment, HEADING_SIZES.get(level, 0))
        heading.setFontWeight(QtGui.QFont.Bold if level else QtGui.QFont.Normal)
        current = self.currentCharFormat()
        for prop in (QtGui.QTextFormat.FontPointSize, QtGui.QTextFormat.FontPixelSize):
            current.clearProperty(prop)
        current.merge(heading)
        self.setCurrentCharFormat(current)

    def set_link(self, url):
        """Makes the selection a link to `url`, or inserts the address as a
        link where nothing is selected; an empty `url` takes the link away."""
        cursor = self.textCursor()
        if not cursor.hasSelection() and not url:
            cursor.select(QtGui.QTextCursor.WordUnderCursor)
        cursor.beginEditBlock()
        if not url:
            clear_char_properties(cursor, (QtGui.QTextFormat.AnchorHref,
                                           QtGui.QTextFormat.IsAnchor,
                                           QtGui.QTextFormat.ForegroundBrush,
                                           QtGui.QTextFormat.TextUnderlineStyle))
        else:
            fmt = QtGui.QTextCharFormat()
            fmt.setAnchor(True)
            fmt.setAnchorHref(url)
            fmt.setForeground(self.palette().color(QtGui.QPalette.Link))
            fmt.setFontUnderline(True)
            if cursor.hasSelection():
                cursor.mergeCharFormat(fmt)
            else:
                cursor.insertText(url, fmt)
                # What is typed after the link is no part of it.
                self.setCurrentCharFormat(QtGui.QTextCharFormat())
        cursor.endEditBlock()

    def link_at_cursor(self):
        return self.textCursor().charFormat().anchorHref()

    def format_state(self):
        """What the toolbar shows for the text at the cursor."""
        fmt = self.currentCharFormat()
        current = self.textCursor().currentList()
        return {
            "bold": fmt.fontWeight() > QtGui.QFont.Medium,
            "italic": fmt.fontItalic(),
            "underline": fmt.fontUnderline(),
            "code": is_code(fmt),
            "list": current.format().style() if current is not None else None,
            "heading": self.textCursor().blockFormat().headingLevel(),
        }
