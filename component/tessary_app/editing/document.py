# SPDX-License-Identifier: GPL-3.0-or-later
"""The document of one note: its stored font, how it is shown, and what
it may load.

A note declares its default font on its <body> (the font tool rewrites
it); that declaration is what is stored, whatever the reader's display
font and zoom are.  The document is shown in the display font (the
note's own unless the reader chose one), scaled by the zoom, and its
toHtml() gives the body with the note's own declaration again.

Checklist boxes, stored as characters, are shown as list markers
(checkboxes): toHtml() writes them as the characters they were read as.

Images load only through `resources.load_image`: never from a device, a
FIFO, /proc or the network, never blocking.
"""

import re

from PyQt5 import QtCore, QtGui

from . import checkboxes, code_blocks, resources

BODY_TAG = re.compile(r"<body\b[^>]*>")
BODY_STYLE = re.compile(r"<body\b[^>]*?\bstyle\s*=\s*\"([^\"]*)\"", re.IGNORECASE)
FONT_FAMILY = re.compile(r"font-family\s*:\s*([^;]+)", re.IGNORECASE)
FONT_SIZE = re.compile(r"font-size\s*:\s*(\d+(?:\.\d+)?)\s*(pt|px)", re.IGNORECASE)

ZOOM_STEPS = (50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300)


def note_font(body, fallback):
    """The default font that `body` declares on its <body>, or `fallback`."""
    match = BODY_STYLE.search(body[:8192])
    if not match:
        return QtGui.QFont(fallback)
    font = QtGui.QFont(fallback)
    family = FONT_FAMILY.search(match.group(1))
    if family:
        first = family.group(1).split(",")[0].strip().strip("'\"")
        if first:
            font.setFamily(first)
    size = FONT_SIZE.search(match.group(1))
    if size:
        value = float(size.group(1))
        if size.group(2).lower() == "pt" and 0 < value <= 500:
            font.setPointSizeF(value)
        elif size.group(2).lower() == "px" and 0 < value <= 500:
            font.setPixelSize(round(value))
    return font


def body_tag_for(font):
    """The <body> tag that Qt writes for a document of default `font`."""
    document = QtGui.QTextDocument()
    document.setDefaultFont(font)
    return BODY_TAG.search(document.toHtml()).group(0)


class NoteDocument(QtGui.QTextDocument):
    """A note's text with its stored font kept apart from its display."""

    def __init__(self, parent=None):
        super().__init__(parent)
        self.highlighter = None  # made by the editor that first shows it
        self._note_font = QtGui.QFont(self.defaultFont())
        self._display_family = ""  # the reader's choice; "": the note's own
        self._display_size = 0.0  # points; 0: the note's own
        self._zoom = 100
        self._stored_body_tag = None
        self._scaled_device = None

    # ------------------------------------------------------------- fonts

    def load(self, body, fallback_font, rich=None, markers=True):
        """Loads a stored body; its font is the one it declares.  Its
        checklist boxes become markers unless `markers` is False (a reader
        of the text that wants them as characters)."""
        if rich is None:
            rich = QtCore.Qt.mightBeRichText(body)
        self.set_note_font(note_font(body, fallback_font) if rich else QtGui.QFont(fallback_font))
        if rich:
            self.setHtml(body)
            self._leave_family_to_default()
            code_blocks.restore_code_lines(self, body)
            if markers:
                checkboxes.markers_from_boxes(self)
        else:
            self.setPlainText(body)
        self.clearUndoRedoStacks()
        self.setModified(False)

    def _leave_family_to_default(self):
        """Text in the note's own family takes it from the default font, as
        if it declared none, so that a display font can show it (toHtml()
        writes neither the same way)."""
        family = self._note_font.family()
        # In one edit block: a layout made before (an editor's) is brought
        # up to date once, not after each change.
        edit = QtGui.QTextCursor(self)
        edit.beginEditBlock()
        try:
            self._clear_family(family)
        finally:
            edit.endEditBlock()

    def _clear_family(self, family):
        block = self.begin()
        while block.isValid():
            iterator = block.begin()
            while not iterator.atEnd():
                fragment = iterator.fragment()
                iterator += 1
                fmt = fragment.charFormat()
                if fmt.hasProperty(QtGui.QTextFormat.FontFamily) and fmt.fontFamily() == family:
                    fmt.clearProperty(QtGui.QTextFormat.FontFamily)
                    fmt.clearProperty(QtGui.QTextFormat.FontFamilies)
                    piece = QtGui.QTextCursor(self)
                    piece.setPosition(fragment.position())
                    piece.setPosition(fragment.position() + fragment.length(),
                                      QtGui.QTextCursor.KeepAnchor)
                    piece.setCharFormat(fmt)
            block = block.next()

    def note_font(self):
        return QtGui.QFont(self._note_font)

    def set_note_font(self, font):
        self._note_font = QtGui.QFont(font)
        self._stored_body_tag = None
        self._show_font()

    def set_display_font(self, family="", size=0.0):
        """The reader's font for every note: `family` for the text in the
        note's own family, `size` (points) for the note's body size, the
        rest in proportion; "" and 0 leave each note's own."""
        self._display_family = family or ""
        self._display_size = float(size or 0)
        self._show_font()

    def set_zoom(self, percent):
        self._zoom = max(ZOOM_STEPS[0], min(ZOOM_STEPS[-1], int(percent)))
        self._show_font()

    def _show_font(self):
        shown = QtGui.QFont(self._note_font)
        scale = self._zoom / 100
        if self._display_family:
            shown.setFamily(self._display_family)
        if self._display_size > 0 and self._note_font.pointSizeF() > 0:
            scale *= self._display_size / self._note_font.pointSizeF()
        if shown != self.defaultFont():
            self.setDefaultFont(shown)
        self._scale_display(scale)

    def _scale_display(self, scale):
        """Shows every size in points `scale` times larger: the layout is
        made for a screen of that many more dots per inch."""
        if abs(scale - 1) < 0.001:
            # The layout is not asked for here: a document that is only
            # read or exported never needs one.
            if self._scaled_device is not None:
                self._scaled_device = None
                self.documentLayout().setPaintDevice(None)
                self.markContentsDirty(0, self.characterCount())
            return
        layout = self.documentLayout()
        screen = QtGui.QGuiApplication.primaryScreen()
        dpi = (screen.logicalDotsPerInchY() if screen is not None else 96) * scale
        device = QtGui.QImage(1, 1, QtGui.QImage.Format_ARGB32)
        device.setDotsPerMeterX(round(dpi / 0.0254))
        device.setDotsPerMeterY(round(dpi / 0.0254))
        self._scaled_device = device
        layout.setPaintDevice(device)
        self.markContentsDirty(0, self.characterCount())

    def toHtml(self, encoding=QtCore.QByteArray()):
        # Qt writes no list markers: the boxes are written as the characters
        # they are stored as, into Qt's HTML or else from a copy that holds
        # them as characters.
        html = super().toHtml(encoding)
        source = self
        if checkboxes.has_markers(self):
            boxed = checkboxes.with_boxes(self, html)
            if boxed is None:
                source = checkboxes.stored_copy(self)
                boxed = QtGui.QTextDocument.toHtml(source, encoding)
            html = boxed
        # Qt reads a code block's language but does not write it.
        html = code_blocks.with_languages(source, html)
        if self.defaultFont() == self._note_font:
            return html
        if self._stored_body_tag is None:
            self._stored_body_tag = body_tag_for(self._note_font)
        return BODY_TAG.sub(lambda _: self._stored_body_tag, html, count=1)

    def stored_text(self):
        """The plain text with the checklist boxes, as a reader of the
        stored note reads it (toPlainText() is the text the editor holds)."""
        return checkboxes.stored_text(self)

    # ---------------------------------------------------------- resources

    def loadResource(self, kind, url):
        if kind != QtGui.QTextDocument.ImageResource:
            # Style sheets and the like: notes never load them.
            return QtCore.QByteArray(b" ")
        base = QtCore.QUrl(self.metaInformation(QtGui.QTextDocument.DocumentUrl))
        image = resources.load_image(url, base)
        self.addResource(kind, url, image)
        return image
