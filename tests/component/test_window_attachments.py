# SPDX-License-Identifier: GPL-3.0-or-later
"""Attachments: a file attached to a note is kept once in the database,
whatever notes name it; refused above the size limit, with a sentence;
opened through a private copy (never one a desktop would run); saved as a
file; carried whole by an export and its import, and by a backup and its
restore."""

import contextlib
import os
import sqlite3
import stat

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets

from conftest import FakeTeller, bodies, make_db, open_titled
from tessary_app.attachments.attachment_commands import (AttachmentCommands, LIMIT_SETTING,
                                                         attachments_section)
from tessary_app.backups.backup_folder import BackupFolder
from tessary_app.editing.editor import NoteEditor
from tessary_app.store.attachments import attachment_data, attachments_kept, sha256_of
from tessary_app.text.attachments import hrefs_in, parse_href, safe_file_name, size_text
from test_window import launch  # noqa: F401

BYTES = bytes(range(256)) * 40 + b"\x00end"  # every byte value, and a NUL


@pytest.mark.parametrize("size, text", [
    (0, "0 bytes"), (1, "1 byte"), (999, "999 bytes"), (1000, "1.0 KB"), (12_345, "12 KB"),
    (1_234_567, "1.2 MB"), (52_000_000, "52 MB"), (3_400_000_000, "3.4 GB")])
def test_sizes_are_said_as_a_person_reads_them(size, text):
    assert size_text(size) == text


@pytest.mark.parametrize("name, safe", [
    ("../../etc/passwd", "passwd"), (".bashrc", "bashrc"), ("-rf", "rf"),
    ("a\x00b\nc.txt", "a_b_c.txt"), ("C:\\x\\y.doc", "y.doc"), ("", "attachment"),
    ("x" * 300 + ".pdf", "x" * 116 + ".pdf")])
def test_a_name_becomes_a_safe_file_name(name, safe):
    assert safe_file_name(name) == safe


@pytest.mark.parametrize("href, expected", [
    ("tessary://attachment/" + "a" * 64 + "/r%C3%A9sum%C3%A9%20v2.pdf", ("a" * 64, "résumé v2.pdf")),
    ("tessary://attachment/" + "A" * 64 + "/x", None),  # a digest is written in lower case
    ("tessary://attachment/abc/x", None), ("tessary://note/3", None), ("", None)])
def test_an_attachments_address(href, expected):
    assert parse_href(href) == expected


@pytest.fixture
def attach(open_session, tmp_path, qapp):
    """The attachment commands on the note "Report", shown in an editor."""
    database = make_db(tmp_path / "n.db", [(1, "Report", "<p>See </p>"), (2, "Other", "<p>o</p>")])
    session = open_session(database)
    note = open_titled(session, "Report")
    editor = NoteEditor()
    editor.show_document(note.document, True)
    editor.moveCursor(QtGui.QTextCursor.End)
    settings = QtCore.QSettings(str(tmp_path / "settings.ini"), QtCore.QSettings.IniFormat)
    commands = AttachmentCommands(lambda: session, editor, FakeTeller(), settings)
    commands.session, commands.note, commands.database = session, note, database
    yield commands
    commands.stop()


def file_with(path, data=BYTES):
    path.write_bytes(data)
    return str(path)


def test_the_same_file_attached_twice_is_kept_once_and_both_links_undo_as_one_step(
        attach, tmp_path):
    paths = [file_with(tmp_path / "data.bin"), file_with(tmp_path / "copy of data.bin")]
    assert attach.attach_files(paths) == 2
    attach.session.save_now()
    body = bodies(attach.database)["Report"]
    links = hrefs_in(body)
    assert [(sha, name) for _, sha, name in links] == [(sha256_of(BYTES), "data.bin"),
                                                         (sha256_of(BYTES), "copy of data.bin")]
    assert "\U0001F4CE" in body and "(10 KB)" in body
    assert attachments_kept(attach.session.store) == (1, len(BYTES))
    assert attachment_data(attach.session.store, sha256_of(BYTES)) == BYTES
    attach.editor.undo()
    assert attach.editor.toPlainText() == "See "
    # The bytes stay: the note's history still names them.
    assert attachments_kept(attach.session.store) == (1, len(BYTES))


def test_a_file_over_the_limit_or_no_file_is_refused_with_a_sentence(attach, tmp_path):
    attach.settings_store.setValue(LIMIT_SETTING, 1)
    big = file_with(tmp_path / "big.iso", b"x" * 1_000_001)
    assert attach.attach_files([big, str(tmp_path / "none"), str(tmp_path)]) == 0
    assert attach.teller.said("alert") == [
        "\u201cbig.iso\u201d was not attached: it is 1.0 MB, larger than the 1.0 MB a file may"
        " be (Edit \u25b8 Preferences \u25b8 Attachments).",
        "\u201cnone\u201d was not attached: \u201cnone\u201d is not a file.",
        f"\u201c{tmp_path.name}\u201d was not attached: \u201c{tmp_path.name}\u201d is not a file."]
    assert attachments_kept(attach.session.store) == (0, 0) and attach.editor.toPlainText() == "See "
    # The preferences' field shows and sets the limit.
    section = attachments_section(attach.settings_store)
    field = section.findChild(QtCore.QObject, "attachmentLimit")
    assert field.value() == 1
    field.setValue(50)
    assert attach.attach_files([big]) == 1


def test_an_attachment_opens_as_a_private_copy_and_a_program_is_only_saved(
        attach, tmp_path, monkeypatch):
    opened = []
    monkeypatch.setattr(QtGui.QDesktopServices, "openUrl",
                        lambda url: opened.append(url.toLocalFile()) or True)
    attach.attach_files([file_with(tmp_path / "notes.txt"),
                         file_with(tmp_path / "setup.sh", b"rm -rf ~\n")])
    (text_link, _, _), (script_link, _, _) = hrefs_in(attach.note.document.toHtml())
    path = attach.open_attachment(text_link)
    assert opened == [path] and os.path.basename(path) == "notes.txt"
    assert open(path, "rb").read() == BYTES
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o400
    assert stat.S_IMODE(os.stat(attach.folder).st_mode) == 0o700
    assert attach.open_attachment(script_link) is None and len(opened) == 1
    assert "Tessary does not open it" in attach.teller.said("warn")[0]
    assert attach.save_attachment(script_link, str(tmp_path / "saved.sh"))
    assert (tmp_path / "saved.sh").read_bytes() == b"rm -rf ~\n"
    # A link naming bytes this database does not have.
    assert attach.open_attachment("tessary://attachment/" + "0" * 64 + "/x.pdf") is None
    assert attach.teller.said("warn")[-1].startswith("The file \u201cx.pdf\u201d is not in")
    folder = attach.folder
    attach.stop()
    assert not os.path.exists(folder)


def test_an_attachment_is_the_same_after_export_and_import_and_backup_and_restore(
        attach, tmp_path):
    from tessary_app.exchange import export, importing
    from tessary_app.store import NoteStore

    attach.attach_files([file_with(tmp_path / "data.bin")])
    attach.session.save_now()
    database = attach.database
    for kind in ("html", "markdown"):
        export.export_database(str(database), str(tmp_path / kind), kind)
        assert (tmp_path / kind / "attachments" / "data.bin").read_bytes() == BYTES
        target = make_db(tmp_path / f"back-{kind}.db", [])
        store, _, _ = NoteStore.open(str(target))
        extension = "html" if kind == "html" else "md"
        importing.import_files(store, [str(tmp_path / kind / f"Report.{extension}")])
        (_, sha, name), = hrefs_in(bodies(target)["Report"])
        assert (sha, name) == (sha256_of(BYTES), "data.bin")
        assert attachment_data(store, sha) == BYTES
        store.close()
    # A backup is a copy of the database: the bytes go with it and come back.
    backups = BackupFolder(str(database), root=str(tmp_path / "backups"))
    attach.session.close()
    copy = backups.make()
    with contextlib.closing(sqlite3.connect(database)) as other:
        other.execute("DELETE FROM TessaryAttachment")
        other.commit()
    backups.restore(copy)
    with contextlib.closing(sqlite3.connect(database)) as restored:
        (data,), = restored.execute("SELECT data FROM TessaryAttachment").fetchall()
    assert data == BYTES


def test_a_file_dropped_on_the_editor_is_attached_and_found_by_its_name(launch, tmp_path,
                                                                         qtbot):
    from test_window import WAIT_MS, search_for, shown_names

    window = launch(DBName=str(make_db(tmp_path / "n.db", [(1, "Report", "<p>See </p>")])))
    editor = window.ui.editor
    qtbot.waitUntil(lambda: window.note is not None and window.note.title == "Report",
                    timeout=WAIT_MS)
    assert "File\u2026" in [a.text().replace("&", "") for a in window.menuBar().actions()[
        [m.text() for m in window.menuBar().actions()].index("&Insert")].menu().actions()]
    mime = QtCore.QMimeData()
    mime.setUrls([QtCore.QUrl.fromLocalFile(file_with(tmp_path / "quarterly.ods"))])
    point = editor.viewport().rect().center()
    QtWidgets.QApplication.sendEvent(editor.viewport(), QtGui.QDragEnterEvent(
        point, QtCore.Qt.CopyAction, mime, QtCore.Qt.LeftButton, QtCore.Qt.NoModifier))
    QtWidgets.QApplication.sendEvent(editor.viewport(), QtGui.QDropEvent(
        QtCore.QPointF(point), QtCore.Qt.CopyAction, mime, QtCore.Qt.LeftButton,
        QtCore.Qt.NoModifier))
    assert "quarterly.ods" in editor.toPlainText()
    window.save_now()
    search_for(qtbot, window, "quarterly")
    assert shown_names(window) == ["Report"]


def test_the_recovery_of_a_damaged_database_keeps_the_attached_files(attach, tmp_path):
    from tessary_app.store.integrity import salvage

    attach.attach_files([file_with(tmp_path / "data.bin")])
    attach.session.save_now()
    recovered = tmp_path / "recovered.db"
    salvage(str(attach.database), str(recovered))
    with contextlib.closing(sqlite3.connect(recovered)) as db:
        (data,), = db.execute("SELECT data FROM TessaryAttachment").fetchall()
        (body,), = db.execute("SELECT docData FROM DocObj WHERE docDisplayName = 'Report'")
    assert data == BYTES and sha256_of(BYTES) in body
