# SPDX-License-Identifier: GPL-3.0-or-later
"""Export, import and printing of notes: an HTML export read back gives
every note of a test set as it was; every format is written and readable;
imports make new notes and never change one; and File > Export and Print
Preview on an open session."""

import base64
import contextlib
import io
import os
import re
import shutil
import sqlite3
import subprocess
import zipfile

import pytest
from PyQt5 import QtCore, QtGui, QtPrintSupport, QtWidgets

from conftest import FakeTeller, make_db, open_titled, with_next_dialog
from tessary_app.exchange import export, importing, note_files, printing
from tessary_app.exchange.note_exchange import NoteExchange
from tessary_app.exchange.note_files import note_document
from tessary_app.store import NoteStore


def png_data(width, colour="#c03070"):
    image = QtGui.QImage(width, 20, QtGui.QImage.Format_RGB32)
    image.fill(QtGui.QColor(colour))
    data = QtCore.QByteArray()
    buffer = QtCore.QBuffer(data)
    buffer.open(QtCore.QIODevice.WriteOnly)
    image.save(buffer, "PNG")
    return "data:image/png;base64," + base64.b64encode(bytes(data)).decode()


def qt_note(html):
    """A body as the editor stores it."""
    document = note_document(html)
    return document.toHtml()


def notes_of_every_kind():
    """Titles and bodies of every kind a note can have."""
    return [
        ("Lists", qt_note("<h1>Shopping</h1><ul><li>\u2610 milk</li><li>\u2611 bread<ul>"
                          "<li>rye</li></ul></li></ul><ol><li>one</li><li>two</li></ol>")),
        ("Formats", qt_note("<p><b>bold</b> <i>it</i> <u>under</u> <span style='color:#d32f2f'>"
                            "red</span> <span style='background-color:#fff176'>marked</span> "
                            "<a href='https://example.org/?a=1&amp;b=2'>link</a> "
                            "<span style='font-family:monospace'>code()</span> "
                            "<span style='font-family:\"DejaVu Serif\"'>serif</span></p>")),
        ("Images", qt_note(f'<p>a <img src="{png_data(30)}" /> b <img src="{png_data(12, "#00f")}"'
                           ' width="6" height="10" /> remote <img src="https://example.org/x.png" />'
                           "</p>")),
        ("Fonts", '<html><body style="font-family:\'DejaVu Serif\'; font-size:13pt">'
                  "<p>Refont's fonts</p></body></html>"),
        ("Plain", "just text\nwith <angle> & lines"),
        ("Same title", qt_note("<p>first</p>")),
        ("Same title", qt_note("<p>second</p>")),
        ("a/b: c?", qt_note("<p>odd name</p>")),
        ("\u6771\u4eac", qt_note("<p>\u65e5\u672c\u8a9e</p>")),
        ("Empty", ""),
    ]


@pytest.fixture
def notes(qapp):
    return notes_of_every_kind()


@pytest.fixture
def test_set(tmp_path, notes):
    rows = [(i + 1, title, body) for i, (title, body) in enumerate(notes)]
    return make_db(tmp_path / "set.db", rows,
                   "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)")


def stored(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        return db.execute("SELECT docDisplayName, docData FROM DocObj ORDER BY rowid").fetchall()


def shown(body):
    return note_document(body).toHtml()


def test_an_html_export_reads_back_as_the_same_notes(test_set, notes, tmp_path):
    folder = tmp_path / "html"
    report = export.export_database(str(test_set), str(folder), "html")
    assert len(report.written) == len(notes) and not report.skipped
    assert len(os.listdir(folder / "images")) == 2
    # Read back in the order of the index page.
    index = (folder / "index.html").read_text(encoding="utf-8")
    files = [QtCore.QUrl.fromPercentEncoding(name.encode()) for name in
             re.findall(r'<a href="([^"]+)">', index)]
    target = make_db(tmp_path / "back.db", [])
    store, _, _ = NoteStore.open(str(target))
    made, problems = importing.import_files(store, [str(folder / f) for f in files])
    store.close()
    assert problems == [] and len(made) == len(notes)
    for (title, body), (title_back, body_back) in zip(notes, stored(target)):
        assert title_back == title
        assert shown(body_back) == shown(body), title


def test_every_format_is_written_and_readable(test_set, tmp_path):
    written = {}
    for name in export.MENU_FORMATS:
        report = export.export_database(str(test_set), str(tmp_path / name), name)
        written[name] = dict(report.written)
        if name == "markdown":
            assert {"colours", "highlights", "underline", "fonts and sizes"} <= report.lost
            assert "Markdown cannot hold" in report.summary()
    markdown = (tmp_path / "markdown" / written["markdown"]["Lists"]).read_text()
    assert "# Shopping" in markdown and "- [ ] milk" in markdown and "- [x] bread" in markdown
    images = (tmp_path / "markdown" / written["markdown"]["Images"]).read_text()
    assert re.search(r"!\[[^\]]*\]\(images/Images-1\.png\)", images), images
    text = (tmp_path / "text" / written["text"]["Plain"]).read_text()
    assert text == "just text\nwith <angle> & lines"
    # Plain text keeps list markers and their levels.
    lists = (tmp_path / "text" / written["text"]["Lists"]).read_text()
    assert "- \u2610 milk\n- \u2611 bread\n    - rye\n1. one\n2. two" in lists, lists
    # Markdown keeps the editor's code spans.
    formats = (tmp_path / "markdown" / written["markdown"]["Formats"]).read_text()
    assert "`code()`" in formats, formats
    with zipfile.ZipFile(tmp_path / "odt" / written["odt"]["Lists"]) as odt:
        assert odt.namelist()[0] == "mimetype"
        assert odt.read("mimetype") == b"application/vnd.oasis.opendocument.text"
        content = odt.read("content.xml").decode()
        assert "milk" in content and "styles.xml" in odt.namelist()
        assert '<text:h text:style-name="Heading_20_1" text:outline-level="1">Shopping' in content
        assert content.count("<text:list ") == 3  # bullets, rye inside bread, numbers
    if shutil.which("pandoc"):  # a converter reads it as a document with a heading
        read = subprocess.run(["pandoc", "-f", "odt", "-t", "markdown",
                               str(tmp_path / "odt" / written["odt"]["Lists"])],
                              capture_output=True, text=True, check=True).stdout
        assert read.startswith("# Shopping") and "rye" in read, read
    pdf = (tmp_path / "pdf" / written["pdf"]["Lists"]).read_bytes()
    assert pdf.startswith(b"%PDF") and len(re.findall(rb"/Type\s*/Page\b", pdf)) == 1


def test_one_note_is_exported_to_the_file_chosen(notes, tmp_path):
    title, body = notes[2]
    lost = export.export_note(title, body, str(tmp_path / "chosen.md"), "markdown")
    assert lost == set()
    assert sorted(os.listdir(tmp_path / "images")) == ["chosen-1.png", "chosen-2.png"]
    # Exported again beside it: the images already there stay as they are.
    (tmp_path / "images" / "chosen-1.png").write_bytes(b"mine")
    export.export_note(title, body, str(tmp_path / "again.md"), "markdown")
    export.export_note(title, body, str(tmp_path / "chosen.html"), "html")
    assert (tmp_path / "images" / "chosen-1.png").read_bytes() == b"mine"
    assert len(os.listdir(tmp_path / "images")) == 6
    (tmp_path / "a file").write_text("")
    for kind in ("html", "pdf"):
        with pytest.raises(export.ExportError, match="could not be written"):
            export.export_note(title, body, str(tmp_path / "a file" / f"such.{kind}"), kind)


def test_a_long_note_makes_a_pdf_of_several_pages(tmp_path, qapp):
    database = make_db(tmp_path / "long.db", [(1, "Long", "<p>line</p>" * 400)])
    report = export.export_database(str(database), str(tmp_path / "pdf"), "pdf")
    pdf = (tmp_path / "pdf" / report.written[0][1]).read_bytes()
    assert len(re.findall(rb"/Type\s*/Page\b", pdf)) >= 5


def test_an_export_never_replaces_a_file(test_set, tmp_path):
    folder = tmp_path / "out"
    folder.mkdir()
    (folder / "Lists.txt").write_text("mine")
    report = export.export_database(str(test_set), str(folder), "text")
    assert (folder / "Lists.txt").read_text() == "mine"
    assert dict(report.written)["Lists"] == "Lists (2).txt"
    assert dict(report.written)["a/b: c?"] == "a b c.txt"


@pytest.mark.parametrize("format_name, extension", [("text", "txt"), ("html", "html")])
def test_an_export_that_stops_leaves_whole_files_under_names_only(test_set, tmp_path,
                                                                  monkeypatch, format_name,
                                                                  extension):
    """The files are made durable together at the end; an export stopped by
    the disk keeps the notes written before, whole, and no temporary file."""
    whole = export.export_database(str(test_set), str(tmp_path / "whole"), format_name)
    real, calls = note_files.write_text, []

    def full_disk_at_the_third(path, text, newline=""):
        calls.append(path)
        if len(calls) == 3:
            raise OSError(28, "No space left on device")
        real(path, text, newline)

    monkeypatch.setattr(note_files, "write_text", full_disk_at_the_third)
    folder = tmp_path / "stopped"
    with pytest.raises(export.ExportError, match="stopped after 2 notes: No space left"):
        export.export_database(str(test_set), str(folder), format_name)
    written = sorted(name for name in os.listdir(folder) if name.endswith(extension))
    assert written == sorted(name for _, name in whole.written[:2])
    for name in written:
        assert (folder / name).read_bytes() == (tmp_path / "whole" / name).read_bytes()
    assert not [name for name in os.listdir(folder) if name.endswith(".part")]


@pytest.mark.parametrize("title, name", [
    ("../../escape", "escape"),         # no way up, and not hidden
    ("..hidden", "hidden"),
    (" . .. ", "untitled"),
    ("a/b: c?", "a b c"),
])
def test_titles_make_file_names_that_stay_in_the_folder_and_show(tmp_path, qapp, title, name):
    from tessary_app.exchange.export_dialog import file_name

    database = make_db(tmp_path / "n.db", [(1, title, "<p>x</p>")])
    report = export.export_database(str(database), str(tmp_path / "out"), "html")
    assert report.written == [(title, f"{name}.html")]
    assert sorted(os.listdir(tmp_path / "out")) == sorted([f"{name}.html", "index.html"])
    assert file_name(title, "html") == (f"{name}.html" if name != "untitled" else "note.html")


def test_a_dangling_link_as_the_export_folder_is_said_so(tmp_path, qapp):
    from tessary_app.exchange.command_line import export_from_command_line

    database = make_db(tmp_path / "n.db", [(1, "one", "<p>x</p>")])
    (tmp_path / "out").symlink_to(tmp_path / "gone")
    said = io.StringIO()
    assert export_from_command_line(f"html:{tmp_path / 'out'}", str(database),
                                    io.StringIO(), said) == 1
    assert said.getvalue() == (f"Tessary: {tmp_path / 'out'} is a link to {tmp_path / 'gone'},"
                               " which does not exist; export into a folder that exists or that"
                               " Tessary may make.\n")


@pytest.mark.parametrize("database_mode, file_mode, folder_mode", [
    (0o600, 0o600, 0o700), (0o640, 0o640, 0o750), (0o644, 0o644, 0o755)])
def test_exported_files_are_no_wider_open_than_the_database(test_set, tmp_path, database_mode,
                                                            file_mode, folder_mode):
    os.chmod(test_set, database_mode)
    old = os.umask(0o022)
    try:
        export.export_database(str(test_set), str(tmp_path / "out"), "html")
        export.export_note("One", "<p>one</p>", str(tmp_path / "one.html"), "html",
                           database_mode)
    finally:
        os.umask(old)
    found = {}
    for top, folders, files in os.walk(tmp_path / "out"):
        found[top] = os.stat(top).st_mode & 0o777
        for name in files:
            found[os.path.join(top, name)] = os.stat(os.path.join(top, name)).st_mode & 0o777
    found[str(tmp_path / "one.html")] = os.stat(tmp_path / "one.html").st_mode & 0o777
    wider = {path: oct(mode) for path, mode in found.items()
             if mode & ~(folder_mode if os.path.isdir(path) else file_mode)}
    assert len(found) > 3 and not wider


def test_imports_make_new_notes_from_markdown_html_and_text(tmp_path, qapp):
    database = make_db(tmp_path / "n.db", [(1, "Kept", "<p>kept</p>")])
    picture = tmp_path / "pics" / "p.png"
    picture.parent.mkdir()
    QtGui.QImage.fromData(base64.b64decode(png_data(8).split(",")[1])).save(str(picture))
    (tmp_path / "plan.md").write_text("# Plan\n\n- [ ] call\n- [x] write\n\n![p](pics/p.png)\n")
    (tmp_path / "page.html").write_bytes(
        '<html><head><title>Page title</title><meta charset="iso-8859-1"></head>'
        '<body><p>caf\xe9 <img src="pics/p.png"></p></body></html>'.encode("latin-1"))
    (tmp_path / "todo.txt").write_text("plain <b>text</b>\n")
    (tmp_path / "slides.pptx").write_bytes(b"PK")
    store, _, _ = NoteStore.open(str(database))
    made, problems = importing.import_files(
        store, [str(tmp_path / name) for name in
                ("plan.md", "page.html", "todo.txt", "slides.pptx", "missing.md")])
    store.close()
    assert len(made) == 3
    assert problems == [f"{tmp_path / 'slides.pptx'} is not a Markdown, HTML or text file.",
                        f"{tmp_path / 'missing.md'} is not a file."]
    notes = stored(database)
    assert notes[0] == ("Kept", "<p>kept</p>")
    titles = [title for title, _ in notes[1:]]
    assert titles == ["plan", "Page title", "todo"]
    plan, page, todo = (body for _, body in notes[1:])
    assert note_document(plan).toPlainText().startswith("Plan\n\u2610 call\n\u2611 write")
    assert plan.count("data:image/png;base64,") == 1
    assert "caf\u00e9" in page and page.count("data:image/png;base64,") == 1
    assert todo == "plain <b>text</b>\n"


@pytest.mark.parametrize("markdown, blocks", [
    # An empty item: the heading before it stays a heading, the line after
    # it stays out of the list.
    ("## To do\n\n- [ ] \n\n#journal\n", [("To do", 2, False), ("\u2610 ", 0, True),
                                             ("#journal", 0, False)]),
    ("Before\n\n1.\n\nafter", [("Before", 0, False), ("", 0, True), ("after", 0, False)]),
    ("- one\n-\n- [x]\n\nafter", [("one", 0, True), ("", 0, True), ("\u2611 ", 0, True),
                                   ("after", 0, False)]),
    # Not items: a line under a paragraph's (a heading), and code.
    ("Title\n-\n\ntext", [("Title", 2, False), ("text", 0, False)]),
    ("```\n-\n- [ ]\n```", [("-", 0, False), ("- [ ]", 0, False)]),
])
def test_markdown_with_empty_list_items_imports_as_written(tmp_path, qapp, markdown, blocks):
    (tmp_path / "note.md").write_text(markdown)
    _, body, _ = importing.note_from_file(str(tmp_path / "note.md"))
    document = note_document(body)
    block, shown = document.begin(), []
    while block.isValid():
        shown.append((block.text(), block.blockFormat().headingLevel(),
                      block.textList() is not None))
        block = block.next()
    assert [entry for entry in shown if entry != ("", 0, False)] == blocks


def test_a_note_prints_in_its_own_font_whatever_the_zoom(qapp, tmp_path):
    document = note_document('<html><body style="font-family:\'DejaVu Sans\'; font-size:10pt">'
                             "<p>print me</p></body></html>")
    document.set_zoom(200)
    document.set_display_font("DejaVu Serif", 20)
    copy = printing.printable(document, "Title")
    assert copy.defaultFont().family() == "DejaVu Sans"
    assert copy.metaInformation(QtGui.QTextDocument.DocumentTitle) == "Title"


def fresh_store(tmp_path):
    make_db(tmp_path / "n.db", [(1, "a", "a")])
    return NoteStore.open(str(tmp_path / "n.db"))[0]


@pytest.mark.parametrize("name, text, said", [
    ("nested.html", "<div>" * 5000 + "x" + "</div>" * 5000, "nested more than 1,000 levels"),
    ("inline.html", "<b>" * 3000 + "x" + "</b>" * 3000, "nested more than 1,000 levels"),
    ("rows.html", "<table>" + "<tr><td>a</td></tr>" * 20001 + "</table>", "more than 20,000 rows"),
    ("rows.md", "| a |\n|---|\n" + "| b |\n" * 20001, "more than 20,000 rows"),
    ("quotes.md", ">" * 1001 + " deep", "nested more than 1,000 levels"),
])
def test_an_import_refuses_shapes_no_real_document_has(tmp_path, qapp, name, text, said):
    """Qt's reading of such files grows faster than their size: minutes of a
    frozen window.  They are refused at once, with a sentence, and the other
    files are imported."""
    hostile, fine = tmp_path / name, tmp_path / "fine.md"
    hostile.write_text(text)
    fine.write_text("# Fine\n\ntext")
    with contextlib.closing(fresh_store(tmp_path)) as store:
        made, problems = importing.import_files(store, [str(hostile), str(fine)])
        assert len(made) == 1 and len(problems) == 1 and said in problems[0], problems


def test_an_import_takes_no_image_larger_than_a_note_may_hold(tmp_path, qapp, monkeypatch):
    monkeypatch.setattr(importing.images, "STORE_LIMIT", 1000)
    page = tmp_path / "page.html"
    big = "data:image/png;base64," + base64.b64encode(os.urandom(3000)).decode()
    page.write_text(f'<p>small <img src="{png_data(4)}" /> big <img src="{big}" /></p>')
    with contextlib.closing(fresh_store(tmp_path)) as store:
        made, problems = importing.import_files(store, [str(page)])
        body = store.read_body(made[0]).text
    assert body.count("<img") == 1 and "small" in body and "big" in body
    assert problems and "it was left out" in problems[0]


def test_a_note_too_large_to_lay_out_is_shown_as_a_notice_and_kept(qapp, monkeypatch):
    from tessary_app.session import open_note
    from tessary_app.store import NoteBody

    monkeypatch.setattr(open_note, "OPEN_LIMIT", 1000)
    note = open_note.OpenNote(None, "Huge")
    note.show_body(NoteBody("text", "<p>" + "x" * 5000 + "</p>", "token", "Huge", None), False)
    assert note.notice.startswith("This note cannot be shown: it is 0 MB") and not note.editable
    assert note.document.isEmpty()


# ------------------------------------------------------ on an open session

class DropTarget(QtCore.QObject):
    """The list, where files are dropped."""
    files_dropped = QtCore.pyqtSignal(list)


@pytest.fixture
def exchange(open_session):
    """The exchange part on an open database, the note `shown` in the editor;
    its actions: Import, Export, Print, Print Preview."""
    def make(path, shown):
        session = open_session(path)
        note = open_titled(session, shown)
        holder = QtWidgets.QWidget()
        actions = [QtWidgets.QAction(holder) for _ in range(4)]
        part = NoteExchange(lambda: open_session.current, lambda: note,
                            FakeTeller(parent=holder), actions, DropTarget())
        part.actions = actions
        return part
    return make


def test_export_writes_files_or_says_why_not(exchange, sample_db, tmp_path):
    part = exchange(sample_db, "Ratatouille")
    assert part.export("note", "markdown", str(tmp_path / "r.md"))
    assert "Ratatouille" in (tmp_path / "r.md").read_text(encoding="utf-8")
    assert part.export("all", "html", str(tmp_path / "all"))
    assert len(list((tmp_path / "all").glob("*.html"))) == 9  # 8 notes and the index
    assert part.teller.said("report")[-1].startswith("Exported 8 notes as HTML to ")
    # Into a folder that holds files already: nothing written, a sentence said.
    assert not part.export("all", "text", str(tmp_path / "all"))
    assert not list((tmp_path / "all").glob("*.txt"))
    (said,) = part.teller.said("alert")
    assert said.startswith(f"The folder {tmp_path / 'all'} is not empty")


def test_print_preview_shows_the_note_on_pages(exchange, sample_db, qtbot):
    part = exchange(sample_db, "SQL cheat sheet")
    pages = []

    def look(dialog):
        pages.append(dialog.findChild(QtPrintSupport.QPrintPreviewWidget).pageCount())
        dialog.reject()

    with_next_dialog(look)
    part.actions[3].trigger()
    assert pages and pages[0] >= 1


def test_an_import_of_many_files_can_be_cancelled_and_then_makes_nothing(
        exchange, sample_db, tmp_path, monkeypatch):
    files = []
    for number in range(4):
        files.append(tmp_path / f"n{number}.md")
        files[-1].write_text(f"# Note {number}\n")
    part = exchange(sample_db, "Ratatouille")
    before = part.session.list_notes()
    seen, stopping = [], [True]

    def cancelled_at_the_third(dialog):
        seen.append(dialog.value())
        return stopping[0] and dialog.value() >= 2

    monkeypatch.setattr(QtWidgets.QProgressDialog, "wasCanceled", cancelled_at_the_third)
    assert part.import_files([str(name) for name in files]) == []
    assert part.session.list_notes() == before and seen == [0, 1, 2]
    assert part.teller.said("report") == ["The import was stopped; nothing was imported."]
    stopping[0] = False
    assert len(part.import_files([str(name) for name in files])) == 4
