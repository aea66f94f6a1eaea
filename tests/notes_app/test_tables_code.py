# SPDX-License-Identifier: GPL-3.0-or-later
"""A table and a code block made with the keys alone in the built Tessary,
read back from the database as an HTML table and <pre> lines that name
their language, which Refont leaves as they are but for their fonts."""

import contextlib
import re
import sqlite3

from conftest import reliability, sample_database
from tessary_app.search.search_index import note_text

integrity = reliability.integrity


def note_titled(database, title):
    with contextlib.closing(sqlite3.connect(database)) as db:
        (body,), = db.execute("SELECT docData FROM DocObj WHERE docDisplayName = ?", (title,))
    return body


def dialog_shown(app, title):
    """Waits for the dialog called `title` to be shown: keys sent before
    would go to the note."""
    app.xdotool("search", "--sync", "--onlyvisible", "--name", f"^{title}$")


def test_a_table_and_a_code_block_made_with_keys_are_stored(app, backups, tmp_path):
    database = sample_database(tmp_path / "notes.db")
    app.start(database)
    app.key("ctrl+n")
    app.type("Table and code")
    app.key("Return")
    # Format > Insert Table: 2 rows, 2 columns; Tab in the last cell adds a row.
    app.key("ctrl+shift+t")
    dialog_shown(app, "Insert Table")
    app.type("2")
    app.key("Tab")
    app.type("2")
    app.key("Return")
    # Without a window manager, nothing gives the window back its focus
    # when a dialog closes.
    app.focus()
    for number, word in enumerate(("north", "south", "east", "west", "centre")):
        if number:
            app.key("Tab")
        app.type(word)
    # Below the table: a code block in Python.
    app.key("ctrl+End")
    app.key("ctrl+shift+k")
    dialog_shown(app, "Code Block")
    app.type("python")
    app.key("Return")
    app.focus()
    app.type("def area(side):")
    app.key("Return")
    app.type("    return side * side")
    app.wait_until_received("side * side")
    result = app.quit()
    assert (result.returncode, result.stdout) == (0, "Quit OK\n"), result

    body = note_titled(database, "Table and code")
    check_table_and_code(body)
    assert integrity(database) == [("ok",)]

    run = reliability.run_refont([str(database), *reliability.FONTS])
    assert run.status == 0, run.stderr
    refonted = note_titled(database, "Table and code")
    assert refonted != body
    check_table_and_code(refonted)
    assert without_fonts(refonted) == without_fonts(body)


def check_table_and_code(body):
    table = re.search(r"<table\b.*?</table>", body, re.DOTALL).group(0)
    assert table.count("<tr>") == 3 and table.count("<td") == 6
    assert note_text(table) == "north south east west centre"
    lines = re.findall(r'<pre class="language-python"[^>]*>(.*?)</pre>', body, re.DOTALL)
    assert [note_text(line) for line in lines] == ["def area(side):", "return side * side"]


def without_fonts(body):
    return re.sub(r"font-(?:family|size):[^;\"]*;?", "", body)
