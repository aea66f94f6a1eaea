# SPDX-License-Identifier: GPL-3.0-or-later
"""Pasting and dropping into the note editor, and what a note's images
may load: monospace kept as Code, plain paste from any clipboard with
text, pictures and image files stored inside the note, the limits, and
image sources that must never block or leak."""

import base64
import os
import random
import re

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets

from editor_harness import editor  # noqa: F401 (a fixture)
from tessary_app.editing import images, resources

Qt = QtCore.Qt


def clipboard_with(**kinds):
    data = QtCore.QMimeData()
    for kind, value in kinds.items():
        if kind == "html":
            data.setHtml(value)
        elif kind == "text":
            data.setText(value)
        elif kind == "image":
            data.setImageData(value)
        elif kind == "urls":
            data.setUrls([QtCore.QUrl.fromLocalFile(str(path)) for path in value])
    QtWidgets.QApplication.clipboard().setMimeData(data)
    return data


def body_of(editor):
    """The stored HTML after its <body> tag (which holds the note's font)."""
    return editor.toHtml().split("<body", 1)[1].split(">", 1)[1]


def picture(width, height=40, colour="#3070c0"):
    image = QtGui.QImage(width, height, QtGui.QImage.Format_RGB32)
    image.fill(QtGui.QColor(colour))
    return image


def stored_images(html):
    """(media type, decoded image) of every data: image of `html`."""
    found = []
    for kind, payload in re.findall(r'<img src="data:(image/\w+);base64,([^"]+)"', html):
        found.append((kind, QtGui.QImage.fromData(base64.b64decode(payload))))
    return found


def png_file(path, width=30):
    picture(width).save(str(path), "PNG")
    return path


# ------------------------------------------------------------------ text

@pytest.mark.parametrize("html", [
    "<pre>x = 1</pre>",
    "<p><span style=\"font-family:'Courier New'; font-size:9pt\">x = 1</span></p>",
    "<p><code>x = 1</code></p>",
    # Runs of several fonts in one paragraph (a walk over them once never ended).
    "<p>a <b>bold</b> <span style=\"font-family:Courier New\">x = 1</span> and more</p>",
    # As web pages give code: drawn in the code face at once, not after a reload.
    "<pre><code class=\"language-py\">x = 1</code></pre>",
])
def test_pasted_monospace_keeps_the_code_format(qtbot, editor, html):
    clipboard_with(html=html, text="x = 1")
    editor.paste()
    stored = body_of(editor)
    assert re.search(r"font-family:'monospace';[^>]*>x = 1", stored), stored
    assert "Courier" not in stored and "9pt" not in stored
    found = editor.document().find("x = 1")
    assert found.charFormat().fontFamilies() == ["monospace"]


def test_a_heading_pasted_on_an_empty_line_stays_a_heading(qtbot, editor):
    editor.setPlainText("before\n")
    editor.moveCursor(QtGui.QTextCursor.End)
    clipboard_with(html="<h2>Pasted heading</h2><p>and its text</p>")
    editor.paste()
    heading = editor.document().findBlockByNumber(1)
    assert (heading.text(), heading.blockFormat().headingLevel()) == ("Pasted heading", 2)
    assert editor.document().findBlockByNumber(0).blockFormat().headingLevel() == 0


def test_code_typed_after_everything_was_deleted_is_only_in_the_code_face(qtbot, editor):
    editor.setHtml("<p><span style=\"font-family:'Sans Serif'\">old text</span></p>")
    qtbot.keyClick(editor, Qt.Key_A, Qt.ControlModifier)
    qtbot.keyClick(editor, Qt.Key_Delete)
    qtbot.keyClick(editor, Qt.Key_E, Qt.ControlModifier)
    qtbot.keyClicks(editor, "code")
    stored = body_of(editor)
    assert re.search(r"font-family:'monospace';[^>]*>code", stored), stored
    assert "'Sans Serif','monospace'" not in stored


@pytest.mark.parametrize("kinds", [
    {"html": "<p><b>only</b> html</p>"},
    {"html": "<p><b>both</b></p>", "text": "only html"},
    {"text": "only html"},
])
def test_paste_as_plain_text_from_any_clipboard_with_text(qtbot, editor, kinds):
    clipboard_with(**kinds)
    qtbot.keyClick(editor, Qt.Key_V, Qt.ControlModifier | Qt.ShiftModifier)
    assert editor.toPlainText() == "only html"
    assert "font-weight" not in body_of(editor)


# ---------------------------------------------------------------- images

def test_a_pasted_picture_is_stored_in_the_note_and_wide_ones_are_scaled(qtbot, editor):
    clipboard_with(image=picture(120))
    qtbot.keyClick(editor, Qt.Key_V, Qt.ControlModifier)
    clipboard_with(image=picture(2400))
    editor.paste()
    editor.commands.paste_full_size.trigger()
    widths = [image.width() for _, image in stored_images(editor.toHtml())]
    assert widths == [120, images.MAX_WIDTH, 2400]
    # Ctrl+Z takes the last one away, whole.
    qtbot.keyClick(editor, Qt.Key_Z, Qt.ControlModifier)
    assert len(stored_images(editor.toHtml())) == 2


def test_dropped_image_files_keep_their_own_encoding(qtbot, editor, tmp_path):
    jpeg = tmp_path / "photo.jpg"
    picture(64).save(str(jpeg), "JPEG")
    png = png_file(tmp_path / "shot.png")
    data = QtCore.QMimeData()
    data.setUrls([QtCore.QUrl.fromLocalFile(str(jpeg)), QtCore.QUrl.fromLocalFile(str(png))])
    assert editor.canInsertFromMimeData(data)
    editor.insertFromMimeData(data)
    found = stored_images(editor.toHtml())
    assert [(kind, image.width()) for kind, image in found] == [("image/jpeg", 64),
                                                                 ("image/png", 30)]
    assert base64.b64encode(jpeg.read_bytes()).decode() in editor.toHtml()


def test_an_image_past_the_limit_is_refused_and_said(qtbot, editor, monkeypatch):
    monkeypatch.setattr(images, "STORE_LIMIT", 2000)
    said = []
    editor.message.connect(said.append)
    rng = random.Random(7)
    noisy = QtGui.QImage(100, 100, QtGui.QImage.Format_RGB32)
    for x in range(100):
        for y in range(100):
            noisy.setPixel(x, y, rng.getrandbits(24))
    clipboard_with(image=noisy)
    editor.paste()
    assert stored_images(editor.toHtml()) == []
    assert len(said) == 1 and "not added" in said[0] and "MB" in said[0]


def test_pasted_html_takes_local_images_in_and_never_fetches_remote_ones(
        qtbot, editor, tmp_path, monkeypatch):
    local = png_file(tmp_path / "local.png", 25)
    asked = []
    monkeypatch.setattr(resources, "read_image_file",
                        lambda path, limit=0, real=resources.read_image_file:
                        asked.append(path) or real(path, limit))
    clipboard_with(html=f'<p>a<img src="{QtCore.QUrl.fromLocalFile(str(local)).toString()}">'
                        '<img src="https://example.org/tracker.png"></p>')
    editor.paste()
    editor.repaint()
    html = editor.toHtml()
    assert [image.width() for _, image in stored_images(html)] == [25]
    assert '<img src="https://example.org/tracker.png" />' in html
    shown = editor.document().resource(QtGui.QTextDocument.ImageResource,
                                       QtCore.QUrl("https://example.org/tracker.png"))
    assert shown.size() == resources.placeholder(
        "Remote image not loaded: https://example.org/tracker.png").size()
    assert asked == [str(local)]


@pytest.mark.parametrize("html, pictures, remote", [
    # A browser's Copy Image: its HTML names the web address, the picture
    # comes beside it; the picture is what the note keeps (and prints).
    ('<meta charset="utf-8"><img src="https://example.org/cat.png" alt="cat">', [64], False),
    # Text around the image: the HTML is what was copied.
    ('<p>A cat <img src="https://example.org/cat.png"> sleeping</p>', [], True),
])
def test_a_copied_web_image_pastes_as_its_picture(qtbot, editor, html, pictures, remote):
    clipboard_with(html=html, image=picture(64))
    editor.paste()
    stored = editor.toHtml()
    assert [image.width() for _, image in stored_images(stored)] == pictures
    assert ("https://example.org/cat.png" in stored) == remote


def test_an_image_is_resized_by_the_dialog_and_undo_gives_its_size_back(qtbot, editor):
    clipboard_with(image=picture(300, 100))
    editor.paste()
    editor.commands.refresh()
    assert editor.commands.image_size.isEnabled()
    editor.commands.ask_image_size = lambda width: 150
    editor.commands.image_size.trigger()
    assert re.search(r'<img src="data:[^"]+" width="150" height="50" />', editor.toHtml())
    qtbot.keyClick(editor, Qt.Key_Z, Qt.ControlModifier)
    assert 'width="150"' not in editor.toHtml()


# --------------------------------------------------------- image sources

@pytest.fixture
def sources(tmp_path):
    """Image names of every kind, by what they are."""
    fifo = tmp_path / "stuck.png"
    os.mkfifo(fifo)
    big = tmp_path / "big.png"
    with open(big, "wb") as out:
        out.truncate(resources.IMAGE_LIMIT + 1)
    text = tmp_path / "notes.txt"
    text.write_text("not an image")
    fake = tmp_path / "fake.png"
    fake.write_text("not an image either")
    real = png_file(tmp_path / "real.png", 33)
    payload = base64.b64encode(real.read_bytes()).decode()
    return {
        "fifo": str(fifo), "device": "/dev/zero", "proc": "/proc/self/status",
        "too big": str(big), "not named as an image": str(text), "not an image": str(fake),
        "relative": "real.png", "socket-like scheme": "smb://server/x.png",
        "file url of a fifo": QtCore.QUrl.fromLocalFile(str(fifo)).toString(),
        "real": str(real), "data": f"data:image/png;base64,{payload}",
    }


def test_only_data_images_and_small_regular_image_files_are_loaded(editor, sources):
    missing = resources.placeholder("x").height()
    shown = {name: resources.load_image(QtCore.QUrl(source)) for name, source in sources.items()}
    assert {name: image.width() for name, image in shown.items()
            if image.height() != missing} == {"real": 33, "data": 33}
    assert all(not image.isNull() for image in shown.values())


def test_a_note_with_blocking_image_sources_is_shown_at_once(qtbot, editor, sources):
    body = "<p>" + "".join(f'<img src="{source}">' for source in sources.values()) + "</p>"
    # Nothing writes to the FIFO: opening it to read would hang this test.
    editor.show_note(body, True)
    editor.repaint()
    QtWidgets.QApplication.processEvents()
    assert editor.toHtml().count("<img") == len(sources)


def test_the_editor_refuses_a_document_that_would_load_images_itself(editor):
    with pytest.raises(TypeError):
        editor.setDocument(QtGui.QTextDocument())


def test_an_image_is_resized_by_dragging_its_corner(qtbot, editor):
    from tessary_app.editing.image_handles import image_rect

    clipboard_with(image=picture(200, 100))
    editor.paste()
    rect = image_rect(editor, 0)
    assert abs(rect.width() - 200) <= 2
    viewport = editor.viewport()
    qtbot.mousePress(viewport, Qt.LeftButton, pos=rect.bottomRight())
    qtbot.mouseMove(viewport, rect.bottomRight() - QtCore.QPoint(100, 0))
    qtbot.mouseRelease(viewport, Qt.LeftButton, pos=rect.bottomRight() - QtCore.QPoint(100, 0))
    assert re.search(r'<img src="data:[^"]+" width="1\d\d" height="\d+" />', editor.toHtml())
    assert abs(image_rect(editor, 0).width() - 100) <= 3


def test_the_pointer_past_the_end_of_the_text_warns_of_nothing(qtbot, editor):
    warnings = []

    def keep(_kind, _context, message):
        warnings.append(message)

    editor.show_note("<p>a short note</p>", True)
    editor.moveCursor(QtGui.QTextCursor.End)
    previous = QtCore.qInstallMessageHandler(keep)
    try:
        # Below the last line: the pointer is at the end of the text.
        qtbot.mouseMove(editor.viewport(), QtCore.QPoint(200, editor.viewport().height() - 5))
        qtbot.mouseClick(editor.viewport(), Qt.LeftButton,
                         pos=QtCore.QPoint(200, editor.viewport().height() - 5))
    finally:
        QtCore.qInstallMessageHandler(previous)
    assert warnings == []
