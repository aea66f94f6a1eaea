# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the Qt-made bodies of this folder (QTextDocument.toHtml of Qt 5.15):

    QT_QPA_PLATFORM=offscreen /usr/bin/python3 make_bodies.py FOLDER

Each NAME.rewritten.html beside them is what Refont made of NAME.html with
Arial 11 and Courier New 10 before it read attribute quotes; a body written
by Qt must still come out exactly so.  qt_style_mix.html is written by hand
in Qt's form, with the named sizes and empty line ends of older versions.
"""
import sys
from PyQt5.QtGui import (QGuiApplication, QTextDocument, QTextCursor, QTextCharFormat,
                         QTextBlockFormat, QFont, QTextListFormat, QTextTableFormat,
                         QTextImageFormat)
app = QGuiApplication(sys.argv)

def doc_text_formats():
    d = QTextDocument()
    c = QTextCursor(d)
    f = QTextCharFormat(); f.setFontFamily("Noto Sans"); f.setFontPointSize(10)
    c.insertText("Minutes of the meeting, café Größe 東京 😀 ", f)
    b = QTextCharFormat(f); b.setFontWeight(QFont.Bold); c.insertText("agreed", b)
    i = QTextCharFormat(); i.setFontFamily("Times New Roman"); i.setFontPointSize(12); i.setFontItalic(True)
    c.insertText(" and an italic line-height remark; font-family:Arial; font-size:9pt;", i)
    c.insertBlock()
    c.insertBlock()
    m = QTextCharFormat(); m.setFontFamily("DejaVu Sans Mono"); m.setFontPointSize(9)
    c.insertText("x = f(y) < 3 && a > b;", m)
    bf = QTextBlockFormat(); bf.setLineHeight(150, QTextBlockFormat.ProportionalHeight); bf.setTopMargin(12); bf.setBottomMargin(12)
    c.insertBlock(bf)
    c.insertText("spaced paragraph", f)
    c.insertBlock(QTextBlockFormat())
    e = QTextCharFormat(); e.setFontPointSize(10)
    c.setCharFormat(e)
    c.insertBlock()
    c.insertText("after the empty line", f)
    return d.toHtml()

def doc_structures():
    d = QTextDocument()
    c = QTextCursor(d)
    h = QTextCharFormat(); h.setFontFamily("Cantarell"); h.setFontPointSize(18); h.setFontWeight(QFont.Bold)
    c.insertText("Heading", h)
    c.insertBlock()
    lf = QTextListFormat(); lf.setStyle(QTextListFormat.ListDisc)
    c.insertList(lf)
    f = QTextCharFormat(); f.setFontFamily("Ubuntu"); f.setFontPointSize(11)
    c.insertText("first item", f)
    c.insertBlock(); c.insertText("second item with a link ", f)
    a = QTextCharFormat(f); a.setAnchor(True); a.setAnchorHref("https://example.test/docs/page?x=1&y=2"); a.setFontUnderline(True)
    c.insertText("here", a)
    c.insertBlock(QTextBlockFormat())
    t = c.insertTable(2, 2, QTextTableFormat())
    for r in range(2):
        for col in range(2):
            cc = t.cellAt(r, col).firstCursorPosition()
            m = QTextCharFormat(); m.setFontFamily("Courier New" if col else "Liberation Serif"); m.setFontPointSize(8 + r + col)
            cc.insertText(f"cell {r},{col}", m)
    c.movePosition(QTextCursor.End)
    img = QTextImageFormat(); img.setName("images/diagram.png"); img.setWidth(120); img.setHeight(80)
    c.insertImage(img)
    s = QTextCharFormat(); s.setFontFamily("Menlo"); s.setFontPointSize(10)
    c.insertText(" trailing code", s)
    return d.toHtml()

def doc_rewritten_before():
    # A body whose pairs already read the replacement texts.
    d = QTextDocument()
    c = QTextCursor(d)
    f = QTextCharFormat(); f.setFontFamily("Arial"); f.setFontPointSize(11)
    c.insertText("prop text ", f)
    m = QTextCharFormat(); m.setFontFamily("Courier New"); m.setFontPointSize(10)
    c.insertText("mono text", m)
    c.insertBlock()
    c.insertText("more", f)
    return d.toHtml()

for name, make in [("text_formats", doc_text_formats), ("structures", doc_structures),
                   ("rewritten_before", doc_rewritten_before)]:
    with open(f"{sys.argv[1]}/{name}.html", "w", encoding="utf-8") as out:
        out.write(make())
