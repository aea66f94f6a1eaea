# SPDX-License-Identifier: GPL-3.0-or-later
"""The sync's black boxes' machinery: the built Tessary run as
`Tessary --Sync=FOLDER DATABASE`, as a user's cron would, for two (or more)
sides that each have their own database and home (so their own device
identity), through a transport: two Syncthing instances that keep two
folders in step, or one WebDAV server (Apache's mod_dav, rclone) that both
sides use.

The servers are started once per test module and stopped at its end;
every scenario gets folders of its own on them."""

import contextlib
import os
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import zlib

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "component"))

import servers  # noqa: E402
from tessary_app.store.notes import NoteStore, create_database  # noqa: E402
from tessary_app.sync.records import RECORD_MAGIC  # noqa: E402

RUN_TIMEOUT = 300
# How long a change may take to travel between the Syncthing folders.
TRAVEL_TIMEOUT = 120


def program():
    path = os.environ.get("TESSARY")
    if not path:
        pytest.skip("TESSARY names no built program (run through ctest)")
    return pathlib.Path(path)


# --------------------------------------------------------------- notes

def body_of(paragraphs):
    """A body as Qt's editor saves it: a paragraph a line."""
    inner = "".join(f'<p style=" margin-top:0px; margin-bottom:0px;">{text}</p>\n'
                    for text in paragraphs)
    return f"<html><head></head><body>\n{inner}</body></html>"


def paragraphs_of(html):
    import re

    found = re.findall(r"<p\b[^>]*>(.*?)</p>", html or "", re.S)
    return [re.sub(r"<[^>]+>", "", text) for text in found]


def make_database(path, notes=()):
    """A new database holding `notes`: (title, paragraphs) pairs."""
    create_database(str(path))
    with opened(path) as store:
        for title, paragraphs in notes:
            store.create_note(title, body_of(paragraphs))
    return path


@contextlib.contextmanager
def opened(path):
    store, _, _ = NoteStore.open(str(path))
    try:
        yield store
    finally:
        store.close()


def notes_of(path):
    """{title: [paragraph texts]} of every note; a title kept twice is a
    list of the bodies under it (so duplicates show)."""
    found = {}
    with opened(path) as store:
        for row in store.list_notes():
            body = store.read_body(row.key)
            found.setdefault(row.title, []).append(paragraphs_of(body.text if body else ""))
    return found


def key_of(store, title):
    for row in store.list_notes():
        if row.title == title:
            return row.key
    raise AssertionError(f"no note {title!r}")


def edit(path, title, index, text):
    """Paragraph `index` of the note `title` becomes `text`."""
    with opened(path) as store:
        key = key_of(store, title)
        body = store.read_body(key)
        paragraphs = paragraphs_of(body.text)
        paragraphs[index] = text
        store.save_body(key, body.token, body_of(paragraphs), title)


def add(path, title, paragraphs, parent=None):
    with opened(path) as store:
        key = store.create_note(title, body_of(paragraphs))
        if parent is not None:
            store.tree.move(key, key_of(store, parent).doc_key)


def attach(path, title, data, name):
    """A new note `title` with the file `data` attached as the window
    attaches it; the file's SHA-256."""
    from tessary_app.store.attachments import put_attachment
    from tessary_app.text.attachments import link_html

    with opened(path) as store:
        sha256 = put_attachment(store, data)
        store.create_note(title, body_of([link_html(sha256, name, len(data))]))
    return sha256


def attachment_of(path, sha256):
    """The bytes of the attached file `sha256` kept in the database, or None."""
    from tessary_app.store.attachments import attachment_data

    with opened(path) as store:
        return attachment_data(store, sha256)


def delete(path, title):
    with opened(path) as store:
        store.delete_note(key_of(store, title))


def parents_of(path):
    """{title: the title of the note that holds it, None at the top}."""
    with opened(path) as store:
        rows = store.list_notes()
        titles = {row.key.doc_key: row.title for row in rows}
        return {row.title: titles.get(store.tree.parent_of(row.key)) for row in rows}


def all_text(path):
    """Every note's title and paragraphs, in one text."""
    return "\n".join(f"{title}\n" + "\n".join("\n".join(p) for p in bodies)
                     for title, bodies in notes_of(path).items())


def dump(path):
    """The notes table as it is, to compare before and after."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        return db.execute("SELECT * FROM DocObj ORDER BY rowid").fetchall()


# --------------------------------------------------------------- sides

class Side:
    """One machine: a database, a home, and the folder it syncs with."""

    def __init__(self, root, name, folder_text):
        self.name = name
        self.root = root / name
        self.home = self.root / "home"
        self.home.mkdir(parents=True)
        self.database = self.root / "notes.db"
        self.folder_text = folder_text

    def environment(self, passphrase=None, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PYTHON", "QT_", "TESSARY", "DBUS_"))}
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / ".config"),
                   XDG_DATA_HOME=str(self.home / ".local/share"),
                   XDG_STATE_HOME=str(self.home / ".local/state"),
                   XDG_CACHE_HOME=str(self.home / ".cache"), LANG="C.UTF-8",
                   # No desktop keyring is asked: the passphrase comes from
                   # the environment only.
                   PYTHON_KEYRING_BACKEND="keyring.backends.null.Keyring")
        if passphrase is not None:
            env["TESSARY_SYNC_PASSPHRASE"] = passphrase
        env.update(extra or {})
        return env

    def command(self, allow_trash=False):
        command = [str(program()), f"--Sync={self.folder_text}", str(self.database)]
        return command + (["--AllowTrash"] if allow_trash else [])

    def run(self, passphrase=None, allow_trash=False):
        return subprocess.run(self.command(allow_trash), capture_output=True, text=True,
                              env=self.environment(passphrase), timeout=RUN_TIMEOUT,
                              stdin=subprocess.DEVNULL)

    def sync(self, passphrase=None, allow_trash=False):
        """One sync run that must succeed; its standard output."""
        done = self.run(passphrase, allow_trash)
        assert done.returncode == 0, (self.name, done.stdout, done.stderr)
        assert done.stderr == "", (self.name, done.stderr)
        assert done.stdout.startswith("Synced with "), (self.name, done.stdout)
        return done.stdout


# --------------------------------------------------------------- transports

class WebDavTransport:
    """Both sides sync with the same folder on one WebDAV server."""

    def __init__(self, server):
        self.server = server
        self.name = server.name
        self.count = 0

    def folders(self):
        self.count += 1
        text = self.server.folder_text(f"scenario-{self.count}")
        return [text, text]

    def disk_folders(self, sides):
        return [self.server.root / f"scenario-{self.count}"]

    def settle(self, sides):
        pass

    def wipe(self, sides):
        """rm -rf of the folder on the server, which is then made again, empty."""
        self.server.wipe(f"scenario-{self.count}")


class SyncthingTransport:
    """Each side syncs with its own folder, which Syncthing keeps in step
    with the other's; a scenario's folders are subfolders of the shared one."""

    name = "syncthing"

    def __init__(self, pair):
        self.pair = pair
        self.count = 0

    def folders(self):
        self.count += 1
        made = []
        for instance in (self.pair.one, self.pair.two):
            folder = instance.folder / f"scenario-{self.count}"
            folder.mkdir()
            made.append(str(folder))
        return made

    def disk_folders(self, sides):
        return [pathlib.Path(side.folder_text) for side in sides]

    def wipe(self, sides):
        """rm -rf of the first side's folder (Syncthing carries the deletion
        to the other), which is then made again, empty."""
        folder = pathlib.Path(sides[0].folder_text)
        shutil.rmtree(folder)
        folder.mkdir()

    def settle(self, sides):
        """Waits until both folders hold the same files, byte for byte."""
        first, second = self.disk_folders(sides)
        def in_step():
            seen = contents(first)
            return seen is not None and seen == contents(second)

        servers.wait_for(in_step, TRAVEL_TIMEOUT,
                         f"Syncthing to bring {first} and {second} in step")


def contents(folder):
    """{relative name: bytes} of the whole files below `folder`; None while
    Syncthing is changing it under the walk."""
    found = {}
    if not folder.exists():
        return found
    try:
        for path in folder.rglob("*"):
            if path.is_file() and not path.name.startswith((".syncthing.", "~syncthing~")) \
                    and ".stfolder" not in path.parts:
                found[str(path.relative_to(folder))] = path.read_bytes()
    except OSError:
        return None
    return found


@pytest.fixture(scope="module")
def transport(request):
    """The module's transport, named by its `ENGINE`."""
    engine = request.module.ENGINE
    if engine == "syncthing":
        pair = servers.SyncthingPair()
        pair.start()
        yield SyncthingTransport(pair)
        pair.stop()
        return
    server = servers.start_apache() if engine == "apache" else servers.start_rclone()
    yield WebDavTransport(server)
    server.stop()


class Pair:
    """The sides of one scenario and what travels between them."""

    def __init__(self, root, transport):
        self.root = root
        self.transport = transport
        first, second = transport.folders()
        self.one = Side(root, "one", first)
        self.two = Side(root, "two", second)

    @property
    def sides(self):
        return [self.one, self.two]

    def settle(self):
        self.transport.settle(self.sides)

    def round(self, passphrase=None):
        """one syncs, then two, then one again: everything has gone both ways."""
        outputs = []
        for side in (self.one, self.two, self.one):
            outputs.append(side.sync(passphrase))
            self.settle()
        return outputs

    def folder_bytes(self):
        """Every file of the folder as stored, and each record inflated too
        (records are compressed: a title would not show in them as stored)."""
        found = []
        for folder in self.transport.disk_folders(self.sides):
            for data in (contents(folder) or {}).values():
                found.append(data)
                if data.startswith(RECORD_MAGIC):
                    found.append(zlib.decompress(data[len(RECORD_MAGIC):]))
        return b"\n".join(found)


@pytest.fixture
def pair(tmp_path, transport):
    return Pair(tmp_path, transport)
