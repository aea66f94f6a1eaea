# SPDX-License-Identifier: GPL-3.0-or-later
"""Notes kept in step between databases through one folder: two (or three)
databases, each with a device home of its own, and a LocalFolder between
them.  Each "machine" syncs by calling the engine; nothing else runs."""

import contextlib
import hashlib
import json
import os
import shutil
import sqlite3
import zlib

import pytest

from tessary_app.store import NoteStore, create_database
from tessary_app.store.attachments import attachment_data, attachments_kept, put_attachment
from tessary_app.sync import engine, records
from tessary_app.sync.command_line import sync_from_command_line
from tessary_app.sync.engine import SyncError, sync_once
from tessary_app.sync.folder import LocalFolder, UnsafeName, check_name
from tessary_app.text.attachments import link_html

PARAGRAPHS = "<p>one</p>\n<p>two</p>\n<p>three</p>\n"


class Machine:
    """A database and a device home: one device."""

    def __init__(self, root, name, folder, passphrase=None):
        self.root = root / name
        self.root.mkdir(parents=True, exist_ok=True)
        self.db = self.root / "notes.db"
        self.home = self.root / "home"
        self.folder = folder
        self.passphrase = passphrase
        if not self.db.exists():
            create_database(str(self.db))

    def sync(self, **options):
        options.setdefault("passphrase", self.passphrase)
        return sync_once(str(self.db), self.folder, device_home=str(self.home), **options)

    def sql(self, statement, params=()):
        with contextlib.closing(sqlite3.connect(self.db)) as db:
            rows = db.execute(statement, params).fetchall()
            db.commit()
        return rows

    def add(self, title, body=""):
        store, _, _ = NoteStore.open(str(self.db))
        try:
            return store.create_note(title, body)
        finally:
            store.close()

    def store(self):
        return contextlib.closing(NoteStore.open(str(self.db))[0])

    def notes(self):
        """{title: body} of the notes in DocObj."""
        return dict(self.sql("SELECT docDisplayName, docData FROM DocObj"))

    def titles(self):
        return sorted(title for (title,) in self.sql("SELECT docDisplayName FROM DocObj"))

    def key_of(self, title):
        with self.store() as store:
            return next(row.key for row in store.list_notes() if row.title == title)

    def set_body(self, title, body):
        self.sql("UPDATE DocObj SET docData = ? WHERE docDisplayName = ?", (body, title))

    def trash(self, title):
        with self.store() as store:
            store.delete_note(self.key_of(title))

    def trashed_titles(self):
        with self.store() as store:
            return sorted(entry.title for entry in store.trash())

    def attach(self, title, data, name="file.bin"):
        """Attaches `data` to the note `title` (made if needed), as the
        window does: its bytes kept once, a link at the end of the text."""
        with self.store() as store:
            sha256 = put_attachment(store, data)
        if title not in self.notes():
            self.add(title, "")
        self.set_body(title, self.notes()[title] + f"<p>{link_html(sha256, name, len(data))}</p>")
        return sha256

    def attachment(self, sha256):
        with self.store() as store:
            return attachment_data(store, sha256)

    def attachments_kept(self):
        with self.store() as store:
            return attachments_kept(store)[0]


@pytest.fixture
def folder(tmp_path):
    path = tmp_path / "shared"
    path.mkdir()
    return LocalFolder(str(path))


@pytest.fixture
def pair(tmp_path, folder):
    return Machine(tmp_path, "a", folder), Machine(tmp_path, "b", folder)


def folder_bytes(folder):
    found = b""
    for name in folder.names("tessary-sync/"):
        found += folder.read(name)
    return found


def test_notes_and_tree_arrive_and_links_point_to_the_note_there(pair):
    a, b = pair
    b.add("Already on b", "<p>b</p>")
    holder = a.add("Holder", "<p>holds</p>")
    inner = a.add("Inner", "")
    with a.store() as store:
        store.tree.move(inner, holder.doc_key)
        href = f'<a href="tessary://note/{holder.doc_key.decode()}">up</a>'
    a.set_body("Inner", f"<p>{href}</p>")
    first = a.sync()
    assert (first.sent, first.received) == (2, 0)
    second = b.sync()
    assert second.received == 2
    assert b.titles() == ["Already on b", "Holder", "Inner"]
    with b.store() as store:
        holder_b = b.key_of("Holder")
        assert [row.title for row in store.tree.children(holder_b.doc_key)] == ["Inner"]
        assert f"tessary://note/{holder_b.doc_key.decode()}" in b.notes()["Inner"]
    a.sync()
    assert a.titles() == ["Already on b", "Holder", "Inner"]
    # Nothing changed since: nothing travels.
    assert (a.sync().sent, b.sync().sent) == (0, 0)


def listed(machine):
    """The tree as the window lists it: (title, depth, pinned), depth first."""
    with machine.store() as store:
        pinned = set()
        for holder in [b""] + [row.key.doc_key for row, _ in store.tree.flat()]:
            pinned.update(row.title for row in store.tree.children(holder) if row.pinned)
        return [(row.title, depth, row.title in pinned) for row, depth in store.tree.flat()]


def never_moved_but_one(a):
    keys = [a.add(f"Note {n}") for n in range(1, 9)]
    placed = a.add("Placed")  # put after the third, as the window puts a new note
    with a.store() as store:
        store.tree.move_after(placed, keys[2])


def moved_last_then_a_new_note(a):
    # The note moved last takes the key the next new note's docID will be.
    first = [a.add(f"Note {n}") for n in range(1, 5)][0]
    with a.store() as store:
        store.tree.move(first)
    a.add("Newest")


def pinned_and_nested(a):
    keys = [a.add(f"Note {n}") for n in range(1, 7)]
    with a.store() as store:
        store.tree.set_pinned(keys[3])
        store.tree.move(keys[1], keys[4].doc_key)
        store.tree.move(keys[0], keys[4].doc_key)


def kept_in_the_flat_order_of_earlier_versions(a):
    for n in range(1, 6):
        a.add(f"Note {n}")
    a.sql("CREATE TABLE TessaryNoteOrder (docID PRIMARY KEY, position INTEGER NOT NULL)")
    a.sql("INSERT INTO TessaryNoteOrder SELECT docID, 10 - docID FROM DocObj WHERE docID < 5")


@pytest.mark.parametrize("make", [never_moved_but_one, moved_last_then_a_new_note,
                                  pinned_and_nested, kept_in_the_flat_order_of_earlier_versions])
def test_the_tree_arrives_in_the_order_the_sender_lists_it(pair, make):
    a, b = pair
    make(a)
    sent = listed(a)
    a.sync(), b.sync()
    assert listed(b) == sent
    a.sync()
    assert listed(a) == listed(b) == sent
    assert (a.sync().sent, b.sync().sent) == (0, 0)


def test_a_database_in_the_flat_order_of_earlier_versions_keeps_it_as_notes_arrive(pair):
    a, b = pair
    kept_in_the_flat_order_of_earlier_versions(b)
    before = listed(b)
    holder = a.add("Holder")
    with a.store() as store:
        store.tree.move(a.add("Inner"), holder.doc_key)
    a.sync(), b.sync()
    assert [entry for entry in listed(b) if entry in before] == before
    a.sync()
    assert listed(a) == listed(b)


def test_a_new_note_comes_last_beside_notes_from_a_database_with_higher_docids(pair):
    a, b = pair
    for n in range(1, 8):
        a.add(f"Note {n}")
    a.sql("DELETE FROM DocObj WHERE docID < 5")  # (before the first sync: docIDs 5 to 7)
    a.sync(), b.sync()
    b.add("New on b")  # docID 4 there
    b.sync(), a.sync()
    assert listed(a) == listed(b) == [(f"Note {n}", 0, False) for n in (5, 6, 7)] + [
        ("New on b", 0, False)]


def test_devices_that_made_notes_apart_list_them_alike(tmp_path, folder):
    a, b, c = (Machine(tmp_path, name, folder) for name in "abc")
    for n in range(1, 4):
        a.add(f"Shared {n}")
    a.sync(), b.sync()
    # Each makes notes with the same docIDs as the other's.
    a.add("From a 1"), a.add("From a 2"), b.add("From b 1"), b.add("From b 2")
    with a.store() as store:
        store.tree.move_before(a.key_of("From a 2"), a.key_of("Shared 2"))
    with b.store() as store:
        store.tree.move(b.key_of("Shared 1"))
    for machine in (a, b, a, b):
        machine.sync()
    assert listed(a) == listed(b)
    titles = [title for title, _, _ in listed(a)]
    # What each did keeps its place among the rest.
    assert titles.index("From a 2") < titles.index("Shared 2") < titles.index("Shared 3") \
        < titles.index("From a 1")
    assert titles.index("From b 1") < titles.index("From b 2") < titles.index("Shared 1")
    assert titles[-1] == "Shared 1", titles
    c.sync()
    assert listed(c) == listed(a)
    for machine in (a, b, c, a, b):
        machine.sync()
    assert listed(a) == listed(b) == listed(c)
    assert (a.sync().sent, b.sync().sent, c.sync().sent) == (0, 0, 0)


def test_notes_synced_without_positions_are_not_sent_again_nor_reordered(pair, monkeypatch):
    a, b = pair
    for n in range(1, 7):
        a.add(f"Note {n}", PARAGRAPHS)
    with monkeypatch.context() as patch:
        # As earlier versions sent them: a note without a row had no position.
        patch.setattr(engine.Run, "_position", lambda run, note, note_id: note.position)
        a.sync(), b.sync()
    on_a, on_b = listed(a), listed(b)
    assert (a.sync().sent, b.sync().sent) == (0, 0)
    b.set_body("Note 2", PARAGRAPHS.replace("two", "TWO"))
    b.sync(), a.sync()
    assert a.notes()["Note 2"] == PARAGRAPHS.replace("two", "TWO")
    assert (listed(a), listed(b)) == (on_a, on_b)
    # A note made since travels with its place: last on both.
    a.add("Newest")
    a.sync(), b.sync()
    assert listed(a)[-1] == listed(b)[-1] == ("Newest", 0, False)


def test_edits_to_different_paragraphs_merge_and_the_same_paragraph_conflicts(pair):
    a, b = pair
    a.add("Plan", PARAGRAPHS)
    a.add("Clash", PARAGRAPHS)
    a.sync(), b.sync()
    a.set_body("Plan", PARAGRAPHS.replace("one", "ONE"))
    b.set_body("Plan", PARAGRAPHS.replace("three", "THREE"))
    a.set_body("Clash", PARAGRAPHS.replace("two", "two by a"))
    b.set_body("Clash", PARAGRAPHS.replace("two", "two by b"))
    a.sync()
    result = b.sync()
    assert (result.merged, result.conflicts) == (1, 1)
    a.sync(), b.sync()
    merged = "<p>ONE</p>\n<p>two</p>\n<p>THREE</p>\n"
    for machine in pair:
        notes = machine.notes()
        assert notes["Plan"] == merged
        assert {notes["Clash"], notes["Clash (other version)"]} == {
            PARAGRAPHS.replace("two", "two by a"), PARAGRAPHS.replace("two", "two by b")}
        assert len(notes) == 3
        with machine.store() as store:
            assert [c.title for c in store.conflicts_of(machine.key_of("Clash"))] == [
                "Clash (other version)"]
    assert a.notes() == b.notes()
    # The merges each machine made alike travel once more, and are known.
    a.sync(), b.sync()
    assert [(r.sent, r.received) for r in (a.sync(), b.sync())] == [(0, 0), (0, 0)]
    # Keeping one version ends the conflict on every machine.
    a.trash("Clash (other version)")
    a.sync(), b.sync()
    with b.store() as store:
        assert store.conflicts_of(b.key_of("Clash")) == []
    assert b.trashed_titles() == ["Clash (other version)"]


def test_a_deletion_that_did_not_see_an_edit_loses_to_it(pair):
    a, b = pair
    a.add("Keep me", PARAGRAPHS)
    a.add("Other", "")
    a.sync(), b.sync()
    a.trash("Keep me")
    b.set_body("Keep me", PARAGRAPHS + "<p>four</p>\n")
    a.sync()
    result = b.sync()
    assert any("Keep me" in notice for notice in result.notices)
    a.sync()
    for machine in pair:
        assert machine.notes()["Keep me"] == PARAGRAPHS + "<p>four</p>\n"
    # A deletion that saw every edit travels, into the trash.
    b.trash("Keep me")
    b.sync(), a.sync()
    assert a.titles() == ["Other"] and a.trashed_titles() == ["Keep me"]
    # So does a restore.
    with a.store() as store:
        store.restore_note(store.trash()[0].trash_id)
    a.sync(), b.sync()
    assert b.titles() == ["Keep me", "Other"] and b.trashed_titles() == []
    assert b.notes()["Keep me"] == PARAGRAPHS + "<p>four</p>\n"
    # A note that another program removed from DocObj goes to the trash elsewhere.
    a.sql("DELETE FROM DocObj WHERE docDisplayName = 'Other'")
    a.sync(), b.sync()
    assert b.titles() == ["Keep me"] and b.trashed_titles() == ["Other"]


def test_missing_records_or_device_folders_delete_nothing(pair, folder):
    a, b = pair
    for number in range(30):
        a.add(f"Note {number}", "")
    a.sync(), b.sync()
    shutil.rmtree(os.path.join(folder.path, records.DEVICES))
    a.add("Later", "")
    for machine in (a, b, a, b):
        machine.sync()
    assert len(a.titles()) == 31 and "Later" in b.titles() and len(b.titles()) == 31
    assert a.trashed_titles() == b.trashed_titles() == []


def test_a_batch_of_deletions_is_held_back_until_allowed(pair, capsys):
    a, b = pair
    for number in range(40):
        a.add(f"Note {number}", "")
    a.sync(), b.sync()
    for number in range(12):
        a.trash(f"Note {number}")
    a.add("New", "")
    a.sync()
    status = sync_from_command_line(b.folder.path, str(b.db), False)
    out = capsys.readouterr().out
    assert status == 0 and "12 notes" in out and "--AllowTrash" in out
    assert len(b.titles()) == 40 and b.trashed_titles() == []
    b.sync(allow_trash=True)
    assert len(b.titles()) == 29 and len(b.trashed_titles()) == 12


def test_a_hundred_offline_changes_catch_up(pair):
    a, b = pair
    a.add("Diary", "")
    a.sync(), b.sync()
    for day in range(100):
        a.add(f"Day {day}", f"<p>{day}</p>")
        a.set_body("Diary", "".join(f"<p>{d}</p>\n" for d in range(day + 1)))
        if day % 10 == 0:
            a.sync()  # b is offline meanwhile
    a.sync()
    result = b.sync()
    assert result.received >= 101
    assert a.notes() == b.notes()


@pytest.mark.parametrize("joined_first", [False, True])
def test_a_copied_database_joins_without_duplicates(tmp_path, folder, joined_first):
    a = Machine(tmp_path, "a", folder)
    a.add("Shared", PARAGRAPHS)
    a.add("Edited apart", PARAGRAPHS)
    a.add("Twin", "")
    a.add("Twin", "")
    a.sql("INSERT INTO DocObj (docDisplayName, docData) VALUES ('By a script', 'x')")
    if joined_first:
        a.sync()
    b = Machine(tmp_path, "b", folder)
    shutil.copy(a.db, b.db)
    b.add("Only on b", "")
    # Both copies edit one note before either syncs again (or at all).
    a.set_body("Edited apart", PARAGRAPHS.replace("one", "by a"))
    b.set_body("Edited apart", PARAGRAPHS.replace("three", "by b"))
    a.sync()
    a.set_body("Shared", PARAGRAPHS.replace("one", "ONE"))
    for machine in (a, b, a, b):
        machine.sync()
    expected = ["By a script", "Edited apart", "Only on b", "Shared", "Twin", "Twin"]
    if not joined_first:
        # No common version to merge from: both are kept, as a conflict.
        expected.insert(2, "Edited apart (other version)")
    assert a.titles() == b.titles() == expected
    if joined_first:
        assert a.notes()["Edited apart"] == PARAGRAPHS.replace("one", "by a").replace(
            "three", "by b")
    assert a.notes()["Shared"] == b.notes()["Shared"] == PARAGRAPHS.replace("one", "ONE")
    if not joined_first:
        for machine in (a, b):
            with machine.store() as store:
                assert store.conflicts_of(machine.key_of("Edited apart"))


def test_a_copy_on_the_same_machine_takes_a_new_identity(tmp_path, folder):
    a = Machine(tmp_path, "a", folder)
    a.add("One", "")
    a.sync()
    copy = tmp_path / "a" / "copy.db"
    shutil.copy(a.db, copy)
    a.add("Two", "")
    a.sync()
    result = sync_once(str(copy), folder, device_home=str(a.home))
    assert any("new device" in notice for notice in result.notices)
    a.sync()
    assert a.titles() == ["One", "Two"]
    with contextlib.closing(sqlite3.connect(copy)) as db:
        assert sorted(t for (t,) in db.execute("SELECT docDisplayName FROM DocObj")) == [
            "One", "Two"]


def test_an_encrypted_folder_holds_no_text_and_a_wrong_passphrase_changes_nothing(
        tmp_path, folder):
    a = Machine(tmp_path, "a", folder, passphrase="correct horse")
    b = Machine(tmp_path, "b", folder, passphrase="correct horse")
    a.add("Secret title", "<p>secret body words</p>")
    a.sync()
    stored = folder_bytes(folder)
    raw = b"".join(zlib.decompress(data[len(records.RECORD_MAGIC):])
                   for data in (folder.read(n) for n in folder.names("tessary-sync/"))
                   if data.startswith(records.RECORD_MAGIC))
    for secret in (b"Secret", b"secret body"):
        assert secret not in stored and secret not in raw
    b.sync()
    assert b.titles() == ["Secret title"]
    wrong = Machine(tmp_path, "c", folder, passphrase="wrong")
    wrong.add("Mine", "")
    before = wrong.sql("SELECT * FROM sqlite_master")
    for passphrase in ("wrong", None):
        with pytest.raises(SyncError, match="passphrase"):
            wrong.sync(passphrase=passphrase)
    assert wrong.sql("SELECT * FROM sqlite_master") == before
    assert wrong.titles() == ["Mine"]


def hostile_records():
    """(name, bytes) of records a device might find under another's folder."""
    device = "f" * 32
    good_change = {"note": "1" * 32, "parents": [], "clock": f"{'1' * 13}.000000.{device}",
                   "title": "Evil", "body": "", "trashed": False,
                   "place": {"parent": "", "position": None, "pinned": False}}
    good_change["rev"] = records.revision_id(good_change["note"], [], records.state_of(
        good_change))

    def record(sequence, envelope=None, **fields):
        envelope = envelope or {"format": 1, "device": device, "sequence": sequence,
                                "clock": good_change["clock"], "snapshot": False,
                                "encrypted": False, "changes": [
                                    {"note": good_change["note"], "change": good_change}]}
        envelope.update(fields)
        return records.RECORD_MAGIC + zlib.compress(json.dumps(envelope).encode())

    nested = records.RECORD_MAGIC + zlib.compress(b"[" * 100_000 + b"]" * 100_000)
    bomb = records.RECORD_MAGIC + zlib.compress(b" " * (records.MAX_RECORD_BYTES + 10))
    changes = [
        ("damaged", b"\x00garbage"),
        ("truncated", record(1)[:-7]),
        ("nested", nested),
        ("huge", bomb),
        ("wrong types", record(1, changes="many")),
        ("escaping note", record(1, changes=[{"note": "../../etc", "change": good_change}])),
        ("wrong revision", record(1, changes=[{"note": good_change["note"], "change": dict(
            good_change, title="Changed")}])),
        ("another device", record(1, device="e" * 32)),
        ("newer format", record(1, format=99)),
        ("lone surrogate", record(1, changes=[{"note": good_change["note"], "change": dict(
            good_change, title="\ud800")}])),
    ]
    return changes, device, record


@pytest.mark.parametrize("case", [c[0] for c in hostile_records()[0]])
def test_hostile_records_are_skipped_with_a_notice_and_change_nothing(pair, folder, case):
    a, _ = pair
    a.add("Mine", "<p>kept</p>")
    a.sync()
    cases, device, record = hostile_records()
    data = dict(cases)[case]
    folder.create(f"{records.DEVICES}{device}/000000000001.rec", data)
    before = a.notes()
    result = a.sync()
    assert [name for name, _ in result.skipped] == [
        f"{records.DEVICES}{device}/000000000001.rec"]
    assert a.notes() == before
    if case == "newer format":
        assert "newer" in result.skipped[0][1]
    else:
        # Skipped once: the device's next record is read.
        folder.create(f"{records.DEVICES}{device}/000000000002.rec", record(2))
        assert a.sync().received == 1 and "Evil" in a.titles()


def test_names_that_leave_the_folder_are_refused(folder, tmp_path):
    for name in ("../x", "/etc/passwd", "a\\b", "a/../b", ".hidden", "a//b", "", "é"):
        with pytest.raises(UnsafeName):
            check_name(name)
        with pytest.raises(UnsafeName):
            folder.create(name, b"x")
    (tmp_path / "shared" / "tessary-sync").mkdir()
    (tmp_path / "shared" / "tessary-sync" / ".x.rec.123.tmp").write_bytes(b"half")
    (tmp_path / "shared" / "tessary-sync" / "bad name").write_bytes(b"x")
    folder.create("tessary-sync/whole", b"whole")
    assert folder.names("tessary-sync/") == ["tessary-sync/whole"]
    with pytest.raises(FileExistsError):
        folder.create("tessary-sync/whole", b"again")
    assert folder.read("tessary-sync/whole") == b"whole"
    # Links that lead out of the folder are not followed.
    outside = tmp_path / "outside"
    (outside / "inner").mkdir(parents=True)
    (outside / "inner" / "secret").write_bytes(b"secret")
    os.symlink(outside, tmp_path / "shared" / "tessary-sync" / "linked")
    os.symlink(outside / "inner" / "secret", tmp_path / "shared" / "tessary-sync" / "file")
    assert folder.names("tessary-sync/") == ["tessary-sync/whole"]
    with pytest.raises(UnsafeName):
        folder.read("tessary-sync/linked/inner/secret")
    with pytest.raises(OSError):
        folder.read("tessary-sync/file")


def test_a_run_killed_between_applying_and_progress_completes_next_time(pair, monkeypatch):
    a, b = pair
    for number in range(5):
        a.add(f"Note {number}", PARAGRAPHS)
    a.sync()

    def killed(*args, **kwargs):
        raise KeyboardInterrupt

    with monkeypatch.context() as patch:
        patch.setattr(LocalFolder, "replace_own", killed)
        with pytest.raises(KeyboardInterrupt):
            b.sync()
    with monkeypatch.context() as patch:
        patch.setattr(engine.SyncTables, "set_read", killed)  # in the middle of a batch
        a.set_body("Note 1", "<p>changed</p>")
        a.sync()
        with pytest.raises(KeyboardInterrupt):
            b.sync()
    assert b.notes()["Note 1"] == PARAGRAPHS  # the batch was rolled back whole
    b.sync()
    assert b.notes() == a.notes() and len(b.titles()) == 5
    assert b.sync().received == 0 and a.sync().received == 0


def test_compaction_shrinks_the_folder_and_a_new_device_still_gets_everything(
        tmp_path, pair, folder):
    a, b = pair
    a.add("Log", "")
    for step in range(30):
        a.set_body("Log", f"<p>{step}</p>" * 50)
        a.sync()
    b.sync()
    before = len(folder_bytes(folder))
    engine.compact(str(a.db), folder, device_home=str(a.home))
    after = len(folder_bytes(folder))
    assert after < before / 3
    c = Machine(tmp_path, "c", folder)
    c.sync()
    assert c.notes() == a.notes() == b.notes()


def test_command_line_failures_are_one_sentence(tmp_path, capsys):
    db = tmp_path / "notes.db"
    create_database(str(db))
    cases = [
        (str(tmp_path / "nowhere"), str(db), "There is no folder"),
        (str(tmp_path), str(tmp_path / "none.db"), "There is no notes database"),
        ("https://example.invalid/dav/", str(db), None),
    ]
    for folder_text, database, expected in cases:
        assert sync_from_command_line(folder_text, database, False) == 1
        err = capsys.readouterr().err
        assert err.count("\n") == 1 and "Traceback" not in err
        if expected:
            assert expected in err


def test_a_save_made_while_a_run_applies_is_merged_not_overwritten(pair, monkeypatch):
    a, b = pair
    a.add("Busy", PARAGRAPHS)
    a.sync(), b.sync()
    a.set_body("Busy", PARAGRAPHS.replace("one", "ONE"))
    a.sync()
    receive = engine.Run._receive

    def window_saves_first(run):
        b.set_body("Busy", PARAGRAPHS.replace("three", "THREE"))
        receive(run)

    monkeypatch.setattr(engine.Run, "_receive", window_saves_first)
    assert b.sync().merged == 1
    monkeypatch.undo()
    b.sync(), a.sync()
    assert a.notes()["Busy"] == b.notes()["Busy"] == "<p>ONE</p>\n<p>two</p>\n<p>THREE</p>\n"


def test_the_joined_folder_is_remembered_without_a_password(tmp_path, folder, capsys):
    from tessary_app.sync.joining import join, joined_folder

    db = tmp_path / "notes.db"
    create_database(str(db))
    assert joined_folder(str(db)) is None
    assert sync_from_command_line(folder.path, str(db), False) == 0
    assert capsys.readouterr().out.startswith(f"Synced with {folder.path}: sent 0 changes")
    assert joined_folder(str(db)) == folder.path
    join(str(db), "https://me:hunter2@dav.example/notes/")
    assert joined_folder(str(db)) == "https://me@dav.example/notes/"
    assert b"hunter2" not in db.read_bytes()


def test_a_folder_made_anew_under_another_key_gets_every_note_again(tmp_path, folder):
    a = Machine(tmp_path, "a", folder, passphrase="one")
    b = Machine(tmp_path, "b", folder, passphrase="one")
    a.add("From a", "<p>a</p>")
    a.sync()
    # The other machine's key file won (both made one at once), or the
    # folder was made again: what a wrote cannot be read with it.
    shutil.rmtree(os.path.join(folder.path, "tessary-sync"))
    b.add("From b", "<p>b</p>")
    b.sync()
    # A key file that has not arrived yet beside records is never made anew.
    key = folder.read(records.KEY_FILE)
    os.unlink(os.path.join(folder.path, *records.KEY_FILE.split("/")))
    with pytest.raises(SyncError, match="not its key file"):
        a.sync()
    folder.create(records.KEY_FILE, key)
    result = a.sync()
    # Its note again, and then the note from b, which came with the same
    # order key (both are docID 1), at the place it takes beside it.
    assert any("another key" in notice for notice in result.notices) and result.sent == 2
    b.sync()
    assert a.titles() == b.titles() == ["From a", "From b"]


def test_a_device_away_for_many_runs_still_merges_cleanly(pair):
    a, b = pair
    a.add("Long", PARAGRAPHS)
    a.sync(), b.sync()
    for step in range(12):  # b is away meanwhile
        a.set_body("Long", PARAGRAPHS.replace("one", f"one {step}"))
        a.sync()
    b.set_body("Long", PARAGRAPHS.replace("three", "three by b"))
    results = [b.sync(), a.sync(), b.sync(), a.sync()]
    assert sum(r.conflicts for r in results) == 0
    expected = "<p>one 11</p>\n<p>two</p>\n<p>three by b</p>\n"
    assert a.notes() == b.notes() == {"Long": expected}


def test_old_revisions_keep_their_ancestry_but_not_their_text(pair):
    a, b = pair
    a.add("Thin", "")
    for step in range(8):
        a.set_body("Thin", f"<p>{step}</p>")
        a.sync()
    with a.store() as store:
        tables = engine.SyncTables(store)
        with store.write_transaction() as db:
            tables.thin_revisions(db, 2, "9" * 13)
        kept = store.connection.execute(
            "SELECT count(*), count(nullif(meta, '')) FROM TessarySyncRevision"
        ).fetchone()
        heads = [tables.revision(n.head).state["body"] for n in tables.notes().values()]
    assert kept == (8, 2) and heads == ["<p>7</p>"]
    b.sync()
    assert b.notes() == a.notes() == {"Thin": "<p>7</p>"}


def test_three_devices_come_to_the_same_notes(tmp_path, pair, folder):
    a, b = pair
    c = Machine(tmp_path, "c", folder)
    a.add("Three", PARAGRAPHS)
    for machine in (a, b, c):
        machine.sync()
    a.set_body("Three", PARAGRAPHS.replace("one", "ONE"))
    b.set_body("Three", PARAGRAPHS.replace("two", "TWO"))
    c.set_body("Three", PARAGRAPHS.replace("two", "deux"))
    for machine in (a, b, c, a, b, c, a, b, c):
        machine.sync()
    rows = [sorted(m.sql("SELECT docDisplayName, docData FROM DocObj")) for m in (a, b, c)]
    assert rows[0] == rows[1] == rows[2]
    assert [(r.sent, r.received) for r in (a.sync(), b.sync(), c.sync())] == [(0, 0)] * 3


def test_a_second_run_of_one_database_at_once_is_refused(pair, monkeypatch):
    a, _ = pair
    a.add("One", "")
    send = engine.Run._send
    seen = []

    def meanwhile_another_run(run):
        with pytest.raises(SyncError, match="Another sync of this database is running"):
            a.sync()
        seen.append(True)
        send(run)

    monkeypatch.setattr(engine.Run, "_send", meanwhile_another_run)
    assert a.sync().sent == 1 and seen


def test_a_folder_emptied_is_filled_again_for_late_and_new_devices(tmp_path, pair, folder):
    a, b = pair
    a.add("Kept", PARAGRAPHS)
    a.sync(), b.sync()
    a.set_body("Kept", PARAGRAPHS.replace("two", "TWO"))
    a.sync()  # b has not read this one when the folder is emptied
    shutil.rmtree(os.path.join(folder.path, "tessary-sync"))
    a.sync()
    c = Machine(tmp_path, "c", folder)
    results = [b.sync(), c.sync()]
    assert [r.conflicts for r in results] == [0, 0]
    assert a.notes() == b.notes() == c.notes() == {"Kept": PARAGRAPHS.replace("two", "TWO")}


def attachment_records(folder):
    return sorted(folder.names(records.ATTACHMENTS))


@pytest.mark.parametrize("passphrase", [None, "correct horse"])
def test_an_attached_file_opens_byte_identical_elsewhere_and_travels_once(
        tmp_path, folder, passphrase):
    a = Machine(tmp_path, "a", folder, passphrase)
    b = Machine(tmp_path, "b", folder, passphrase)
    report = os.urandom(200_000) + b"\x00\xffthe report's own words"
    picture = os.urandom(5_000)
    report_sha = a.attach("One", report, "report v2.pdf")
    assert a.attach("Two", report, "same report.pdf") == report_sha
    picture_sha = a.attach("Two", picture, "pic.png")
    first = a.sync()
    assert (first.sent, first.files_sent) == (2, 2)
    assert "attached files: 2 sent, 0 received" in first.sentence()
    assert len(attachment_records(folder)) == 2
    second = b.sync()
    assert (second.received, second.files_received, second.skipped) == (2, 2, [])
    assert b.attachment(report_sha) == report and b.attachment(picture_sha) == picture
    # The same file attached on b too, and in a third note: no new record.
    b.attach("Three", report, "again.pdf")
    assert (b.sync().files_sent, a.sync().files_received) == (0, 0)
    assert len(attachment_records(folder)) == 2 and a.attachments_kept() == 2
    assert "report v2.pdf" in b.notes()["One"]
    if passphrase:
        stored = folder_bytes(folder) + " ".join(folder.names("tessary-sync/")).encode() + \
            b"".join(zlib.decompress(data[len(records.RECORD_MAGIC):])
                     for data in (folder.read(n) for n in folder.names(records.DEVICES))
                     if data.startswith(records.RECORD_MAGIC))
        for secret in (report[:64], report[-30:], b"the report's own words", picture[:64],
                       report_sha.encode(), bytes.fromhex(report_sha), picture_sha.encode()):
            assert secret not in stored
    else:
        assert attachment_records(folder) == sorted(
            f"{records.ATTACHMENTS}{sha}.att" for sha in (report_sha, picture_sha))


def test_a_note_arriving_before_its_file_gets_it_on_a_later_run(tmp_path, pair, folder):
    a, b = pair
    data = os.urandom(50_000)
    sha256 = a.attach("Late", data, "late.bin")
    a.sync()
    # The synchronising program delivers the note's record first.
    (name,) = attachment_records(folder)
    held = tmp_path / "held"
    os.rename(os.path.join(folder.path, *name.split("/")), held)
    result = b.sync()
    assert (result.received, result.files_received, result.skipped) == (1, 0, [])
    assert "late.bin" in b.notes()["Late"] and b.attachment(sha256) is None
    os.rename(held, os.path.join(folder.path, *name.split("/")))
    assert b.sync().files_received == 1 and b.attachment(sha256) == data
    # Compaction keeps the file's record: a device that joins later gets it.
    engine.compact(str(a.db), folder, device_home=str(a.home))
    assert attachment_records(folder) == [name]
    c = Machine(tmp_path, "c", folder)
    assert c.sync().files_received == 1 and c.attachment(sha256) == data
    # A folder emptied gets the files again from the devices that keep them.
    shutil.rmtree(os.path.join(folder.path, "tessary-sync"))
    a.sync()
    assert attachment_records(folder) == [name]


# How a record in the folder may have been changed: its new bytes, from
# its own and another file's record.
TAMPERED = {
    "a byte changed": lambda own, other: own[:-100] + bytes([own[-100] ^ 1]) + own[-99:],
    "cut short": lambda own, other: own[:-10],
    "another file's record": lambda own, other: other,
    "not a record": lambda own, other: b"garbage",
}


@pytest.mark.parametrize("passphrase", [None, "correct horse"])
@pytest.mark.parametrize("case", TAMPERED)
def test_a_changed_attachment_record_is_refused_and_stores_nothing(
        tmp_path, folder, passphrase, case):
    a = Machine(tmp_path, "a", folder, passphrase)
    b = Machine(tmp_path, "b", folder, passphrase)
    data, other = os.urandom(20_000), os.urandom(20_000)
    sha256 = a.attach("Mine", data)
    a.sync()
    (name,) = attachment_records(folder)
    good = folder.read(name)
    a.attach("Other", other)
    a.sync()
    (other_name,) = set(attachment_records(folder)) - {name}
    path = os.path.join(folder.path, *name.split("/"))
    os.unlink(path)
    folder.create(name, TAMPERED[case](good, folder.read(other_name)))
    result = b.sync()
    assert [skipped for skipped, _ in result.skipped] == [name]
    assert "file.bin" in result.skipped[0][1] and result.files_received == 1
    assert b.attachment(sha256) is None and b.attachments_kept() == 1
    assert sorted(b.titles()) == ["Mine", "Other"]  # the notes are applied all the same
    # The record made whole again is taken.
    os.unlink(path)
    folder.create(name, good)
    assert b.sync().skipped == [] and b.attachment(sha256) == data


def test_a_file_larger_than_this_side_takes_is_reported_and_not_stored(pair):
    a, b = pair
    data = os.urandom(30_000)
    sha256 = a.attach("Big", data, "big.iso")
    a.sync()
    result = b.sync(attachment_limit=10_000)
    ((name, sentence),) = result.skipped
    assert "big.iso" in sentence and "(30 KB) is larger than the 10 KB" in sentence
    assert b.attachment(sha256) is None and b.notes()["Big"] == a.notes()["Big"]
    assert b.sync().files_received == 1 and b.attachment(sha256) == data
    assert hashlib.sha256(b.attachment(sha256)).hexdigest() == sha256
