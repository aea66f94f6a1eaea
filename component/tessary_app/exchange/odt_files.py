# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as an OpenDocument text (ODT) for word processors and converters:
headings as real headings (text:h with their level), paragraphs, nested
lists, tables, bold, italic, underline, strikethrough, colours, code in a
monospace style, links and images (stored in the file), with the styles in
styles.xml as the format asks."""

import base64
import html
import re
import zipfile

from PyQt5 import QtGui

from ..editing import formats
from . import note_files

EXTENSION = "odt"
MIMETYPE = "application/vnd.oasis.opendocument.text"
NAMESPACES = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink" '
    'xmlns:dc="http://purl.org/dc/elements/1.1/" '
    'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'office:version="1.2"')
HEADING_SIZES = {1: "20pt", 2: "16pt", 3: "14pt", 4: "12pt", 5: "11pt", 6: "10pt"}
DATA_IMAGE = re.compile(r"data:image/(png|jpeg|gif|webp|bmp);base64,(.*)", re.DOTALL)
PIXELS_PER_CM = 96 / 2.54


def styles_xml(font_family, font_size):
    headings = "".join(
        f'<style:style style:name="Heading_20_{level}" style:display-name="Heading {level}" '
        f'style:family="paragraph" style:parent-style-name="Heading" '
        f'style:next-style-name="Text_20_body" style:default-outline-level="{level}">'
        f'<style:text-properties fo:font-size="{size}" fo:font-weight="bold"/></style:style>'
        for level, size in HEADING_SIZES.items())
    family = html.escape(font_family, quote=True)
    return (
        f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document-styles {NAMESPACES}>'
        "<office:styles>"
        '<style:default-style style:family="paragraph">'
        f'<style:text-properties style:font-name="{family}" fo:font-family="{family}" '
        f'fo:font-size="{font_size}pt"/></style:default-style>'
        '<style:style style:name="Standard" style:family="paragraph"/>'
        '<style:style style:name="Text_20_body" style:display-name="Text body" '
        'style:family="paragraph" style:parent-style-name="Standard">'
        '<style:paragraph-properties fo:margin-bottom="0.2cm"/></style:style>'
        '<style:style style:name="Heading" style:family="paragraph" '
        'style:parent-style-name="Standard" style:next-style-name="Text_20_body">'
        '<style:paragraph-properties fo:margin-top="0.4cm" fo:margin-bottom="0.2cm" '
        'fo:keep-with-next="always"/></style:style>'
        f"{headings}"
        '<style:style style:name="Preformatted_20_Text" style:display-name="Preformatted Text" '
        'style:family="paragraph" style:parent-style-name="Standard">'
        '<style:text-properties style:font-name="monospace" fo:font-family="monospace"/>'
        "</style:style>"
        '<style:style style:name="Source_20_Text" style:display-name="Source Text" '
        'style:family="text"><style:text-properties style:font-name="monospace" '
        'fo:font-family="monospace"/></style:style>'
        '<text:list-style style:name="Bullets">'
        + "".join(f'<text:list-level-style-bullet text:level="{n}" text:bullet-char="•">'
                  f'<style:list-level-properties text:space-before="{(n - 1) * 0.6:.1f}cm" '
                  'text:min-label-width="0.6cm"/></text:list-level-style-bullet>'
                  for n in range(1, 11))
        + '</text:list-style><text:list-style style:name="Numbers">'
        + "".join(f'<text:list-level-style-number text:level="{n}" style:num-format="1" '
                  f'style:num-suffix="."><style:list-level-properties '
                  f'text:space-before="{(n - 1) * 0.6:.1f}cm" text:min-label-width="0.6cm"/>'
                  "</text:list-level-style-number>" for n in range(1, 11))
        + "</text:list-style></office:styles></office:document-styles>")


def escaped_text(text):
    """Text as ODF writes it: runs of spaces, tabs and line breaks as elements."""
    out = []
    for piece in re.split(r"( {2,}|\t|\u2028|\n)", text):
        if not piece:
            continue
        if piece == "\t":
            out.append("<text:tab/>")
        elif piece in ("\u2028", "\n"):
            out.append("<text:line-break/>")
        elif piece.startswith("  "):
            out.append(f' <text:s text:c="{len(piece) - 1}"/>')
        else:
            out.append(html.escape(piece, quote=False))
    return "".join(out)


class OdtWriter:
    def __init__(self, document):
        self.document = document
        self.text_styles = {}  # properties -> style name
        self.pictures = []  # (name in the file, bytes)
        self.body = []

    # ------------------------------------------------------------ formats

    def text_style(self, fmt, heading=False):
        properties = []
        if fmt.fontWeight() > QtGui.QFont.Normal and not heading:  # a heading's style is bold
            properties.append('fo:font-weight="bold"')
        if fmt.fontItalic():
            properties.append('fo:font-style="italic"')
        if fmt.fontUnderline() and not fmt.isAnchor():
            properties.append('style:text-underline-style="solid" '
                              'style:text-underline-width="auto" '
                              'style:text-underline-color="font-color"')
        if fmt.fontStrikeOut():
            properties.append('style:text-line-through-style="solid"')
        if fmt.hasProperty(QtGui.QTextFormat.ForegroundBrush) and not fmt.isAnchor():
            properties.append(f'fo:color="{fmt.foreground().color().name()}"')
        if fmt.hasProperty(QtGui.QTextFormat.BackgroundBrush):
            properties.append(f'fo:background-color="{fmt.background().color().name()}"')
        if formats.is_code(fmt):
            properties.append('style:font-name="monospace" fo:font-family="monospace"')
        if not properties:
            return None
        key = " ".join(properties)
        if key not in self.text_styles:
            self.text_styles[key] = f"T{len(self.text_styles) + 1}"
        return self.text_styles[key]

    # ------------------------------------------------------------ content

    def image(self, fmt):
        match = DATA_IMAGE.match(fmt.name())
        if match is None:
            return ""
        try:
            data = base64.b64decode(re.sub(r"\s+", "", match.group(2)), validate=True)
        except ValueError:
            return ""
        kind = "jpg" if match.group(1) == "jpeg" else match.group(1)
        name = f"Pictures/image{len(self.pictures) + 1}.{kind}"
        self.pictures.append((name, data, f"image/{match.group(1)}"))
        width, height = fmt.width(), fmt.height()
        if width <= 0 or height <= 0:
            picture = QtGui.QImage.fromData(data)
            width, height = picture.width() or 100, picture.height() or 100
        return (f'<draw:frame draw:name="image{len(self.pictures)}" text:anchor-type="as-char" '
                f'svg:width="{width / PIXELS_PER_CM:.3f}cm" '
                f'svg:height="{height / PIXELS_PER_CM:.3f}cm">'
                f'<draw:image xlink:href="{name}" xlink:type="simple" xlink:show="embed" '
                'xlink:actuate="onLoad"/></draw:frame>')

    def runs(self, block, heading=False):
        out = []
        iterator = block.begin()
        while not iterator.atEnd():
            fragment = iterator.fragment()
            iterator += 1
            fmt = fragment.charFormat()
            if fmt.isImageFormat():
                out.append(self.image(fmt.toImageFormat()))
                continue
            text = escaped_text(fragment.text().replace("\ufffc", ""))
            style = self.text_style(fmt, heading)
            if style:
                text = f'<text:span text:style-name="{style}">{text}</text:span>'
            if fmt.isAnchor() and fmt.anchorHref():
                href = html.escape(fmt.anchorHref(), quote=True)
                text = f'<text:a xlink:type="simple" xlink:href="{href}">{text}</text:a>'
            out.append(text)
        return "".join(out)

    def paragraph(self, block):
        fmt = block.blockFormat()
        level = fmt.headingLevel()
        if 1 <= level <= 6:
            return (f'<text:h text:style-name="Heading_20_{level}" text:outline-level="{level}">'
                    f"{self.runs(block, heading=True)}</text:h>")
        style = "Preformatted_20_Text" if fmt.nonBreakableLines() else "Text_20_body"
        return f'<text:p text:style-name="{style}">{self.runs(block)}</text:p>'

    def blocks(self, frame):
        """The ODF of a frame's blocks, lists nested by level, tables whole."""
        out, lists = [], []  # open lists: (QTextList, depth)
        iterator = frame.begin()
        while not iterator.atEnd():
            child, block = iterator.currentFrame(), iterator.currentBlock()
            iterator += 1
            items = block.textList() if child is None else None
            depth = items.format().indent() if items is not None else 0
            while lists and (items is None or lists[-1][1] > depth or
                             (lists[-1][1] == depth and lists[-1][0] != items)):
                out.append("</text:list-item></text:list>")
                lists.pop()
            if child is not None:
                if isinstance(child, QtGui.QTextTable):
                    out.append(self.table(child))
                else:
                    out.append(self.blocks(child))
                continue
            if items is None:
                out.append(self.paragraph(block))
                continue
            if lists and lists[-1][0] == items:
                out.append("</text:list-item><text:list-item>")
            else:
                numbered = items.format().style() in (
                    QtGui.QTextListFormat.ListDecimal, QtGui.QTextListFormat.ListLowerAlpha,
                    QtGui.QTextListFormat.ListUpperAlpha, QtGui.QTextListFormat.ListLowerRoman,
                    QtGui.QTextListFormat.ListUpperRoman)
                style = "Numbers" if numbered else "Bullets"
                out.append(f'<text:list text:style-name="{style}"><text:list-item>')
                lists.append((items, depth))
            out.append(self.paragraph(block))
        out.extend("</text:list-item></text:list>" for _ in lists)
        return "".join(out)

    def table(self, table):
        rows = []
        for row in range(table.rows()):
            cells = []
            for column in range(table.columns()):
                cell = table.cellAt(row, column)
                if cell.row() != row or cell.column() != column:
                    cells.append("<table:covered-table-cell/>")
                    continue
                spans = ""
                if cell.columnSpan() > 1:
                    spans += f' table:number-columns-spanned="{cell.columnSpan()}"'
                if cell.rowSpan() > 1:
                    spans += f' table:number-rows-spanned="{cell.rowSpan()}"'
                inner = []
                block = cell.firstCursorPosition().block()
                last = cell.lastCursorPosition().position()
                while block.isValid() and block.position() <= last:
                    inner.append(self.paragraph(block))
                    block = block.next()
                cells.append(f'<table:table-cell office:value-type="string"{spans}>'
                             f'{"".join(inner) or "<text:p/>"}</table:table-cell>')
            rows.append(f"<table:table-row>{''.join(cells)}</table:table-row>")
        return (f'<table:table><table:table-column table:number-columns-repeated='
                f'"{table.columns()}"/>{"".join(rows)}</table:table>')

    def content_xml(self):
        body = self.blocks(self.document.rootFrame())
        automatic = "".join(
            f'<style:style style:name="{name}" style:family="text">'
            f"<style:text-properties {properties}/></style:style>"
            for properties, name in self.text_styles.items())
        return (f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content {NAMESPACES}>'
                f"<office:automatic-styles>{automatic}</office:automatic-styles>"
                f"<office:body><office:text>{body}</office:text></office:body>"
                "</office:document-content>")


def manifest_xml(pictures):
    entries = "".join(f'<manifest:file-entry manifest:full-path="{name}" '
                      f'manifest:media-type="{kind}"/>' for name, _, kind in pictures)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest xmlns:manifest='
            '"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
            f'<manifest:file-entry manifest:full-path="/" manifest:media-type="{MIMETYPE}"/>'
            '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>'
            '<manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>'
            f"{entries}</manifest:manifest>")


def meta_xml(title):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document-meta {NAMESPACES}>'
            f"<office:meta><dc:title>{html.escape(title, quote=False)}</dc:title>"
            "<meta:generator>Tessary</meta:generator></office:meta></office:document-meta>")


def odt_bytes_to(path, title, text):
    document = note_files.note_document(text)
    writer = OdtWriter(document)
    content = writer.content_xml()
    font = document.defaultFont()
    with zipfile.ZipFile(path, "w") as odt:
        # The type first and uncompressed, so that readers recognise the file.
        odt.writestr(zipfile.ZipInfo("mimetype"), MIMETYPE, compress_type=zipfile.ZIP_STORED)
        odt.writestr("META-INF/manifest.xml", manifest_xml(writer.pictures),
                     compress_type=zipfile.ZIP_DEFLATED)
        odt.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)
        odt.writestr("styles.xml", styles_xml(font.family(), font.pointSizeF() or 11),
                     compress_type=zipfile.ZIP_DEFLATED)
        odt.writestr("meta.xml", meta_xml(title), compress_type=zipfile.ZIP_DEFLATED)
        for name, data, _ in writer.pictures:
            odt.writestr(name, data)


def write(path, title, text, warnings):
    with note_files.replacing(path) as temporary:
        try:
            odt_bytes_to(temporary, title, text)
        except (OSError, zipfile.BadZipFile) as error:
            raise note_files.WriteFailed(f"{path} could not be written ({error}).") from None
