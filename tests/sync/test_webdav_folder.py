# SPDX-License-Identifier: GPL-3.0-or-later
"""WebDavFolder against real servers: what the engine relies on (a new
file never replaces one, the device's own files are replaced whole, the
listing leaves out what is not a whole record), the password, and a server
that is not there."""

import os
import stat

import keyring
import keyring.backend
import keyring.backends.null
import pytest

import servers
from tessary_app.sync.engine import SyncError
from tessary_app.sync.folder import FileTooLarge
from tessary_app.sync.webdav import WebDavError, WebDavFolder, keep_password

USER, PASSWORD = "reader", "s3cret-Passw0rd"


@pytest.fixture(scope="module", params=["apache", "rclone"])
def server(request):
    started = servers.start_apache() if request.param == "apache" else servers.start_rclone()
    yield started
    started.stop()


class MemoryKeyring(keyring.backend.KeyringBackend):
    priority = 1

    def __init__(self):
        super().__init__()
        self.passwords = {}

    def get_password(self, service, name):
        return self.passwords.get((service, name))

    def set_password(self, service, name, password):
        self.passwords[(service, name)] = password

    def delete_password(self, service, name):
        self.passwords.pop((service, name), None)


def owner_of(path):
    info = os.stat(path)
    return info.st_uid, info.st_gid


def test_folder_contract(server, tmp_path):
    folder = WebDavFolder(server.folder_text(f"contract-{tmp_path.name}"))
    record = "tessary-sync/v1/devices/d1/1.rec"
    assert folder.names("tessary-sync/") == []
    assert folder.read(record) is None
    folder.create(record, b"first")
    with pytest.raises(FileExistsError):
        folder.create(record, b"second")
    assert folder.read(record) == b"first"
    # A reader that asks for at most so many bytes gets no more.
    assert folder.read(record, limit=5) == b"first"
    with pytest.raises(FileTooLarge):
        folder.read(record, limit=4)
    folder.replace_own("tessary-sync/v1/devices/d1/progress", b"1")
    folder.replace_own("tessary-sync/v1/devices/d1/progress", b"2")
    assert folder.read("tessary-sync/v1/devices/d1/progress") == b"2"
    # What a synchronising program or another writer leaves beside the
    # records is never listed.
    disk = server.root / f"contract-{tmp_path.name}" / "tessary-sync/v1/devices/d1"
    for name in (".2.rec.3f2a.tmp", "3.rec.partial", "with space.rec"):
        (disk / name).write_bytes(b"x")
    assert sorted(folder.names("tessary-sync/")) == [
        record, "tessary-sync/v1/devices/d1/progress"]
    folder.remove(record)
    folder.remove(record)
    assert folder.names("tessary-sync/v1/devices/d1/") == ["tessary-sync/v1/devices/d1/progress"]
    with pytest.raises(ValueError):
        folder.read("../outside")


@pytest.fixture(scope="module")
def apache():
    started = servers.start_apache(USER, PASSWORD)
    yield started
    started.stop()


def test_password_from_netrc_only(apache, tmp_path, monkeypatch):
    server = apache
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setenv("PYTHON_KEYRING_BACKEND", "keyring.backends.null.Keyring")
    (server.root / "private" / "notes").mkdir()
    os.chown(server.root / "private" / "notes", *owner_of(server.root / "private"))
    url = f"{server.url}private/notes/".replace("http://", f"http://{USER}@")
    with pytest.raises(WebDavError) as asked:
        WebDavFolder(url).names("tessary-sync/")
    assert "~/.netrc" in str(asked.value)
    netrc = tmp_path / ".netrc"
    netrc.write_text(f"machine 127.0.0.1 login {USER} password wrong-one\n")
    os.chmod(netrc, stat.S_IRUSR | stat.S_IWUSR)
    with pytest.raises(WebDavError) as refused:
        WebDavFolder(url).names("tessary-sync/")
    assert "did not accept" in str(refused.value) and "wrong-one" not in str(refused.value)
    netrc.write_text(f"machine 127.0.0.1 login {USER} password {PASSWORD}\n")
    folder = WebDavFolder(url)
    folder.create("tessary-sync/v1/a.rec", b"kept")
    assert folder.names("tessary-sync/") == ["tessary-sync/v1/a.rec"]
    assert PASSWORD not in folder.describe()
    with pytest.raises(SyncError) as in_address:
        WebDavFolder(url.replace(f"{USER}@", f"{USER}:{PASSWORD}@"))
    assert "~/.netrc" in str(in_address.value) and PASSWORD not in str(in_address.value)
    # Without ~/.netrc, from the keyring where the dialog keeps it; and no
    # keyring is said so.
    netrc.unlink()
    with pytest.raises(SyncError) as no_keyring:
        keep_password(url, PASSWORD)
    assert "~/.netrc" in str(no_keyring.value)
    kept = MemoryKeyring()
    keyring.set_keyring(kept)
    try:
        keep_password(url, PASSWORD)
        assert WebDavFolder(url).read("tessary-sync/v1/a.rec") == b"kept"
    finally:
        keyring.set_keyring(keyring.backends.null.Keyring())
    assert list(kept.passwords) == [("Tessary WebDAV", f"{USER}@{url.split('@')[1].split('/')[0]}")]


def test_https_checks_the_certificate(monkeypatch):
    server = servers.start_rclone(tls=True)
    try:
        url = server.folder_text("notes")
        with pytest.raises(WebDavError) as refused:
            WebDavFolder(url).create("tessary-sync/v1/a.rec", b"never sent")
        assert "certificate" in str(refused.value) and "nothing was sent" in str(refused.value)
        assert not (server.root / "notes" / "tessary-sync").exists()
        # Trusted like a system authority, the same server is used.
        monkeypatch.setenv("SSL_CERT_FILE", str(server.certificate))
        folder = WebDavFolder(url)
        folder.create("tessary-sync/v1/a.rec", b"sent")
        assert folder.read("tessary-sync/v1/a.rec") == b"sent"
    finally:
        server.stop()


def test_server_not_there_is_one_sentence():
    folder = WebDavFolder(f"http://127.0.0.1:{servers.free_port()}/notes/", timeout=5, attempts=2)
    with pytest.raises(WebDavError) as failed:
        folder.names("tessary-sync/")
    sentence = str(failed.value)
    assert sentence.endswith(".") and "\n" not in sentence
    assert "could not be reached after 2 tries" in sentence
    assert folder.describe() in sentence and folder.describe() not in failed.value.strerror
    assert isinstance(failed.value, OSError)
