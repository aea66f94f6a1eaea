# SPDX-License-Identifier: GPL-3.0-or-later
"""Parts about the notes themselves, without a window: the first note
typed into an empty database (first_note), and text an earlier run could
not save offered back (recovery_offer), each on a session of a temporary
database, telling a FakeTeller."""

import pytest

from conftest import FakeTeller, bodies, journals, make_db
from tessary_app.text.plain_text import note_text

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"
WAIT_MS = 10_000


@pytest.mark.parametrize("refusals", [0, 1], ids=["made-at-once", "made-at-the-next-key"])
def test_what_is_typed_on_the_empty_page_becomes_the_first_note(qtbot, open_session, host,
                                                                tmp_path, refusals):
    """The note is made once typing starts; where it cannot be made yet,
    the text stays on the page and the next key tries again."""
    from tessary_app.editing.editor import NoteEditor
    from tessary_app.notes.first_note import FirstNoteDraft

    database = make_db(tmp_path / "e.db", [], SCHEMA)
    session = open_session(database)
    editor = host.adopt(NoteEditor())
    editor.show()
    shown = [None]
    asked = []

    def make_note():
        asked.append(len(asked))
        if len(asked) <= refusals:
            return None
        key = session.create_note("Untitled note")
        shown[0] = session.open_note(key, "Untitled note")
        editor.show_document(shown[0].document, True)
        return key

    draft = FirstNoteDraft(editor, make_note, lambda: shown[0], host)
    draft.show()
    assert editor.placeholderText().startswith("Type here")
    editor.setFocus()
    typed = "hi"[:refusals + 1]
    for count, key in enumerate(typed, 1):
        qtbot.keyClicks(editor, key)
        qtbot.waitUntil(lambda: len(asked) == count, timeout=WAIT_MS)
    note = shown[0]
    assert note.document.toPlainText() == typed and editor.document() is note.document
    assert editor.textCursor().position() == len(typed) and editor.placeholderText() == ""
    assert len(asked) == refusals + 1
    qtbot.keyClicks(editor, " there")
    session.save_now()
    assert note_text(bodies(database)["Untitled note"]) == typed + " there"


def left_text(database, html):
    from tessary_app.session import recovery
    from tessary_app.store import NoteKey, NoteStore

    store, _, _ = NoteStore.open(str(database))
    try:
        body = store.read_body(NoteKey(1, b"1"))
    finally:
        store.close()
    writer = recovery.RecoveryFile(str(database))
    writer.write([recovery.UnsavedText(body.key, body.title, body.token, html,
                                       "2024-05-01 10:00")])
    writer.close()


@pytest.mark.parametrize("answer, kept", [(True, "<p>left behind</p>"), (False, None)],
                         ids=["restored", "kept-for-later"])
def test_text_left_behind_is_offered_back_and_restored_or_kept(open_session, tmp_path,
                                                               state_folder, answer, kept):
    from tessary_app.session.recovery_offer import RecoveryOffer

    database = make_db(tmp_path / "r.db", [(1, "Plans", "<p>old</p>")], SCHEMA)
    left_text(database, "<p>left behind</p>")
    (state_folder / "9-9.json").write_text("{ not json")
    session = open_session(database)
    teller = FakeTeller()
    RecoveryOffer(teller).offer(session)
    unreadable, offered = teller.told
    unreadable_file = str(state_folder / "9-9.json")
    assert (unreadable[0], unreadable[2]) == ("warn", ("unreadable", unreadable_file))
    assert offered == ("warn", "Tessary kept the text of 1 note that could not be saved before"
                       " it was closed (2024-05-01 10:00).", "recovered")
    buttons = dict(teller.banners["recovered"][1])
    assert list(buttons) == ["Restore", "Discard\u2026"]
    if answer:
        buttons["Restore"]()
        assert teller.told[-1] == ("settled", "recovered")
        assert bodies(database)["Plans"] == kept
    assert len(journals(state_folder)) == (1 if answer else 2)  # the unreadable one stays


@pytest.mark.parametrize("read_only, answer, discarded", [
    (False, False, False), (False, True, True), (True, True, False)],
    ids=["discard-refused", "discarded", "read-only"])
def test_text_left_behind_is_discarded_only_when_confirmed(open_session, tmp_path, state_folder,
                                                           monkeypatch, read_only, answer,
                                                           discarded):
    from tessary_app.session.recovery_offer import RecoveryOffer
    from tessary_app.store import notes as store_module

    if read_only:
        monkeypatch.setattr(store_module, "_read_only_reason", lambda path: "it is on a CD")
    database = make_db(tmp_path / "r.db", [(1, "Plans", "<p>old</p>")], SCHEMA)
    left_text(database, "<p>left behind</p>")
    session = open_session(database)
    teller = FakeTeller(answer=answer)
    RecoveryOffer(teller).offer(session)
    [(_, text, topic)] = teller.told
    assert topic == "recovered"
    buttons = dict(teller.banners["recovered"][1])
    if read_only:
        assert text.endswith(f"It can be restored once the database can be written; it stays"
                             f" in {state_folder}.")
        assert buttons == {}
    else:
        buttons["Discard\u2026"]()
        assert (teller.told[-1] == ("settled", "recovered")) == discarded
    assert len(journals(state_folder)) == (0 if discarded else 1)
    assert bodies(database)["Plans"] == "<p>old</p>"
