# SPDX-License-Identifier: GPL-3.0-or-later
"""A notebook exported by the built Tessary (--Export) and imported into
another database keeps its shape: the tree, links that lead to the same
notes, images and code; the notes already there are left as they were."""

import base64
import contextlib
import os
import re
import sqlite3

import pytest
from PyQt5 import QtWidgets

from conftest import reliability

from tessary_app.exchange import importing
from tessary_app.store import NoteStore
from tessary_app.store.notes import create_database
from tessary_app.store.links import doc_key_of_href, note_href

NO_DISPLAY = {"DISPLAY": "", "WAYLAND_DISPLAY": ""}
# A 1×1 PNG.
PIXEL = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIA"
         "X8jx0gAAAABJRU5ErkJggg==")
# (title, depth, body): depth first, as the tree shows it.
NOTEBOOK = [
    ("Novel", 0, "<p>Start with {Chapter 2}.</p>"),
    ("Chapter 1", 1, '<p>A picture <img src="data:image/png;base64,' + PIXEL + '" /></p>'),
    ("Chapter 2", 1, "<p>See {Characters} and <span style=\"font-family:'monospace'\">"
                     "grep -r</span>.</p><pre>for x in y:\n    print(x)</pre>"),
    ("Characters", 2, "<p>Back to {Novel}.</p>"),
    ("Snippets", 0, "<ul><li>one</li><li>two</li></ul>"),
]


@pytest.fixture(scope="module")
def qt():
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    return QtWidgets.QApplication.instance() or QtWidgets.QApplication([])


def notebook(path):
    """A database holding NOTEBOOK, links written as the editor writes them."""
    create_database(str(path))
    store, _, _ = NoteStore.open(str(path))
    try:
        keys, holders = {}, []
        for title, depth, _ in NOTEBOOK:
            keys[title] = store.create_note(title, "")
            del holders[depth:]
            if holders:
                store.tree.move(keys[title], holders[-1].doc_key)
            holders.append(keys[title])
        for title, _, body in NOTEBOOK:
            linked = re.sub(r"\{([^}]+)\}", lambda m: f'<a href="{note_href(keys[m.group(1)].doc_key)}">'
                            f"{m.group(1)}</a>", body)
            store.save_body(keys[title], store.read_body(keys[title]).token,
                            f"<html><body>{linked}</body></html>", title)
    finally:
        store.close()


def shape(path):
    """[(title, depth, [titles linked to], text)] of a database, depth first."""
    store, _, _ = NoteStore.open(str(path))
    try:
        rows = store.list_notes_in_tree()
        titles = {row.key.doc_key: row.title for row, _ in rows}
        found = []
        for row, depth in rows:
            body = store.read_body(row.key).text
            links = [titles.get(doc_key_of_href(href), f"elsewhere: {href}")
                     for href in re.findall(r'href="([^"]*)"', body)]
            found.append((row.title, depth, links, body))
        return found
    finally:
        store.close()


@pytest.mark.parametrize("kind", ["html", "markdown"])
def test_an_exported_notebook_imports_back_with_its_tree_links_images_and_code(
        tessary, tmp_path, qt, kind):
    program = reliability.install_real_component(tessary)
    source = tmp_path / "source.db"
    notebook(source)
    folder = tmp_path / kind
    result = tessary.run([f"--Export={kind}:{folder}", str(source)], program=program,
                         env=NO_DISPLAY)
    assert result.returncode == 0, result
    files = sorted(folder.rglob("*.*"))
    assert not [name for name in files if name.name.endswith(".part")]
    # In a browser or a Markdown tool, the links lead from file to file.
    chapter = (folder / f"Chapter 2.{'html' if kind == 'html' else 'md'}").read_text()
    assert "tessary://" not in chapter and "Characters." in chapter
    if kind == "markdown":
        assert "`grep -r`" in chapter and "```\nfor x in y:\n    print(x)\n```" in chapter

    # Another database, whose own notes must stay as they are; its note 2
    # must never be what "Chapter 2" leads to.
    target = tmp_path / "target.db"
    with contextlib.closing(sqlite3.connect(target)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)")
        db.executemany("INSERT INTO DocObj VALUES (?, ?, ?)",
                       [(n, f"Mine {n}", f"<p>mine {n}</p>") for n in range(1, 6)])
        db.commit()
    before = shape(target)
    store, _, _ = NoteStore.open(str(target))
    try:
        made, problems = importing.import_files(store, [str(name) for name in files
                                                        if name.suffix in (".html", ".md")])
    finally:
        store.close()
    assert len(made) == len(NOTEBOOK) and not problems, problems
    after = shape(target)
    assert after[:len(before)] == before
    imported = after[len(before):]
    assert [(title, depth) for title, depth, _, _ in imported] == \
        [(title, depth) for title, depth, _ in NOTEBOOK]
    assert [links for _, _, links, _ in imported] == \
        [re.findall(r"\{([^}]+)\}", body) for _, _, body in NOTEBOOK]
    bodies = {title: body for title, _, _, body in imported}
    assert "data:image/png;base64," in bodies["Chapter 1"]
    assert "grep -r" in bodies["Chapter 2"] and "print(x)" in bodies["Chapter 2"]


def test_an_import_lands_whole_or_not_at_all(tmp_path, qt, monkeypatch):
    """A stopped import, started again, makes nothing twice; a link to a
    note of another database becomes plain text."""
    files = []
    for number in range(3):
        files.append(tmp_path / f"note {number}.html")
        files[-1].write_text(f'<p>text {number} <a href="tessary://note/{number + 1}">x</a></p>')
    target = tmp_path / "target.db"
    create_database(str(target))
    store, _, _ = NoteStore.open(str(target))
    calls = []
    real = importing.note_links.links_to_notes

    def stopped(*args):
        calls.append(1)
        if len(calls) == 2:
            raise KeyboardInterrupt  # as a kill would, in the middle
        return real(*args)

    monkeypatch.setattr(importing.note_links, "links_to_notes", stopped)
    with pytest.raises(KeyboardInterrupt):
        importing.import_files(store, [str(name) for name in files])
    assert store.list_notes() == []
    monkeypatch.setattr(importing.note_links, "links_to_notes", real)
    made, problems = importing.import_files(store, [str(name) for name in files])
    assert len(made) == 3 and len(store.list_notes()) == 3
    assert problems == ["3 links to notes of another database became plain text."]
    assert all("tessary://" not in store.read_body(key).text for key in made)
    store.close()
