# SPDX-License-Identifier: GPL-3.0-or-later
"""The servers the sync's black boxes run the notes through, each started
by the tests on 127.0.0.1 in a temporary folder of its own and stopped by
them: Apache's mod_dav, rclone's WebDAV server, and a pair of Syncthing
instances that know only each other."""

import contextlib
import http.client
import json
import os
import pathlib
import pwd
import shutil
import socket
import ssl
import subprocess
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ElementTree

START_TIMEOUT = 60
MODULES = pathlib.Path("/usr/lib/apache2/modules")


def free_port():
    with contextlib.closing(socket.socket()) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, timeout, what):
    """Polls `condition` until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=20)


class Server:
    """A running server and the folder it serves (`root`, on this disk)."""

    def __init__(self, name, url, root, process, top):
        self.name, self.url, self.root, self.process, self.top = name, url, root, process, top
        self.port = int(url.rsplit(":", 1)[1].strip("/"))

    def ask(self, method, sub):
        if self.url.startswith("https:"):
            context = ssl.create_default_context(cafile=str(self.certificate))
            connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=30,
                                                     context=context)
        else:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, f"/{sub}/")
            return connection.getresponse().status
        finally:
            connection.close()

    def folder_text(self, sub):
        """The address of the new, empty folder `sub`, made through the server
        (which may keep its own view of the disk)."""
        assert self.ask("MKCOL", sub) == 201
        return f"{self.url}{sub}/"

    def wipe(self, sub):
        """The folder `sub` and all it holds removed, then made again, empty."""
        assert self.ask("DELETE", sub) in (200, 204)
        assert self.ask("MKCOL", sub) == 201

    def stop(self):
        stop(self.process)
        shutil.rmtree(self.top, ignore_errors=True)


APACHE_CONF = """\
ServerRoot "{top}"
ServerName 127.0.0.1
Listen 127.0.0.1:{port}
PidFile "{top}/httpd.pid"
Mutex file:{top}
ErrorLog "{top}/error.log"
LogLevel warn
LoadModule mpm_event_module {modules}/mod_mpm_event.so
LoadModule authz_core_module {modules}/mod_authz_core.so
LoadModule authz_user_module {modules}/mod_authz_user.so
LoadModule authn_core_module {modules}/mod_authn_core.so
LoadModule authn_file_module {modules}/mod_authn_file.so
LoadModule auth_basic_module {modules}/mod_auth_basic.so
LoadModule dav_module {modules}/mod_dav.so
LoadModule dav_fs_module {modules}/mod_dav_fs.so
{user}
StartServers 1
ServerLimit 2
ThreadsPerChild 16
DocumentRoot "{top}/dav"
DavLockDB "{top}/lock/DavLock"
<Directory />
  Require all denied
</Directory>
<Directory "{top}/dav">
  Dav On
  Require all granted
</Directory>
<Directory "{top}/dav/private">
  AuthType Basic
  AuthName "Tessary test"
  AuthUserFile "{top}/htpasswd"
  Require valid-user
</Directory>
"""


def start_apache(user="reader", password="read-only-in-tests"):
    """Apache with mod_dav on a free port; /private/ asks for `user` and `password`."""
    top = pathlib.Path(tempfile.mkdtemp(prefix="tessary-apache-"))
    os.chmod(top, 0o755)
    for sub in ("dav", "lock", "dav/private"):
        (top / sub).mkdir()
    subprocess.run(["htpasswd", "-cbB", str(top / "htpasswd"), user, password], check=True,
                   capture_output=True)
    os.chmod(top / "htpasswd", 0o644)
    port = free_port()
    run_as = ""
    if os.geteuid() == 0:
        run_as = "User www-data\nGroup www-data"
        www = pwd.getpwnam("www-data")
        for sub in ("dav", "lock", "dav/private"):
            os.chown(top / sub, www.pw_uid, www.pw_gid)
    conf = top / "httpd.conf"
    conf.write_text(APACHE_CONF.format(top=top, port=port, modules=MODULES, user=run_as))
    log = open(top / "stdout.log", "wb")
    process = subprocess.Popen(["/usr/sbin/apache2", "-f", str(conf), "-DFOREGROUND"],
                               stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    log.close()
    try:
        wait_for(lambda: answers(port) or process.poll() is not None, START_TIMEOUT, "Apache")
        if process.poll() is not None:
            raise AssertionError("Apache did not start: "
                                 + (top / "stdout.log").read_text(errors="replace")
                                 + (top / "error.log").read_text(errors="replace")
                                 if (top / "error.log").exists() else "")
    except BaseException:
        stop(process)
        raise
    return Server("apache", f"http://127.0.0.1:{port}/", top / "dav", process, top)


def self_signed_certificate(folder):
    """(certificate, key) files for 127.0.0.1, signed by themselves."""
    certificate, key = folder / "server.crt", folder / "server.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", str(key), "-out", str(certificate)],
                   check=True, capture_output=True, timeout=START_TIMEOUT)
    return certificate, key


def start_rclone(tls=False):
    """rclone's WebDAV server; with `tls`, over https with a certificate of
    its own (server.certificate), which no authority signed."""
    top = pathlib.Path(tempfile.mkdtemp(prefix="tessary-rclone-"))
    (top / "dav").mkdir()
    port = free_port()
    log = open(top / "rclone.log", "wb")
    secure = []
    if tls:
        certificate, key = self_signed_certificate(top)
        secure = ["--cert", str(certificate), "--key", str(key)]
    process = subprocess.Popen(
        ["rclone", "serve", "webdav", str(top / "dav"), "--addr", f"127.0.0.1:{port}",
         "--config", str(top / "rclone.conf"), "--cache-dir", str(top / "cache"), *secure],
        stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    log.close()
    try:
        wait_for(lambda: answers(port) or process.poll() is not None, START_TIMEOUT, "rclone")
        if process.poll() is not None:
            raise AssertionError("rclone did not start: " + (top / "rclone.log").read_text())
    except BaseException:
        stop(process)
        raise
    server = Server("rclone", f"{'https' if tls else 'http'}://127.0.0.1:{port}/", top / "dav",
                    process, top)
    server.certificate = top / "server.crt" if tls else None
    return server


# -------------------------------------------------------------- Syncthing

SYNCTHING_FOLDER_ID = "tessary-notes"


class Syncthing:
    """One Syncthing instance: its home, its folder, its API on 127.0.0.1."""

    def __init__(self, top, name):
        self.home = top / f"{name}-home"
        self.folder = top / f"{name}-folder"
        self.folder.mkdir()
        (self.folder / ".stfolder").mkdir()
        self.gui_port = free_port()
        self.listen_port = free_port()
        self.api_key = f"tessary-test-{name}-{os.urandom(8).hex()}"
        self.environment = {**os.environ, "HOME": str(top / f"{name}-user"),
                            "STNODEFAULTFOLDER": "1", "STNOUPGRADE": "1"}
        subprocess.run(["syncthing", "generate", f"--home={self.home}"], check=True,
                       capture_output=True, env=self.environment, timeout=START_TIMEOUT)
        self.device_id = subprocess.run(
            ["syncthing", f"--home={self.home}", "--device-id"], check=True, capture_output=True,
            text=True, env=self.environment, timeout=START_TIMEOUT).stdout.strip()
        self.process = None

    def configure(self, peer):
        """Only `peer` at its static address; no discovery, relays, NAT, nor
        usage or crash reports; the folder watched with a one second delay."""
        path = self.home / "config.xml"
        tree = ElementTree.parse(path)
        root = tree.getroot()
        defaults = root.find("defaults/folder")
        for old in root.findall("folder"):
            root.remove(old)
        folder = ElementTree.Element("folder", {
            **defaults.attrib, "id": SYNCTHING_FOLDER_ID, "label": "notes",
            "path": str(self.folder), "rescanIntervalS": "5", "fsWatcherEnabled": "true",
            "fsWatcherDelayS": "1"})
        for child in defaults:
            if child.tag != "device":
                folder.append(child)
        for device_id in (self.device_id, peer.device_id):
            ElementTree.SubElement(folder, "device", {"id": device_id, "introducedBy": ""})
        root.insert(0, folder)
        device = ElementTree.SubElement(root, "device", {
            "id": peer.device_id, "name": "peer", "compression": "metadata",
            "introducer": "false", "skipIntroductionRemovals": "false", "introducedBy": ""})
        ElementTree.SubElement(device, "address").text = f"tcp://127.0.0.1:{peer.listen_port}"
        gui = root.find("gui")
        gui.find("address").text = f"127.0.0.1:{self.gui_port}"
        gui.find("apikey").text = self.api_key
        options = root.find("options")
        settings = {"listenAddress": f"tcp://127.0.0.1:{self.listen_port}",
                    "globalAnnounceEnabled": "false", "localAnnounceEnabled": "false",
                    "relaysEnabled": "false", "natEnabled": "false", "urAccepted": "-1",
                    "startBrowser": "false", "autoUpgradeIntervalH": "0",
                    "crashReportingEnabled": "false", "reconnectionIntervalS": "1"}
        for tag, value in settings.items():
            element = options.find(tag)
            if element is None:
                element = ElementTree.SubElement(options, tag)
            element.text = value
        tree.write(path)

    def start(self):
        self.log = open(self.home / "syncthing.log", "wb")
        self.process = subprocess.Popen(
            ["syncthing", "serve", "--no-browser", "--no-restart", f"--home={self.home}"],
            stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            env=self.environment)

    def api(self, path):
        request = urllib.request.Request(f"http://127.0.0.1:{self.gui_port}{path}",
                                         headers={"X-API-Key": self.api_key})
        try:
            with urllib.request.urlopen(request, timeout=5) as answer:
                return json.loads(answer.read())
        except OSError:
            return None

    def connected(self, peer):
        answer = self.api("/rest/system/connections") or {}
        return answer.get("connections", {}).get(peer.device_id, {}).get("connected")

    def idle(self):
        answer = self.api(f"/rest/db/status?folder={SYNCTHING_FOLDER_ID}") or {}
        return answer.get("state") == "idle"

    def stop(self):
        if self.process is not None:
            stop(self.process)
            self.log.close()


class SyncthingPair:
    """Two Syncthing instances that share one folder."""

    def __init__(self):
        self.top = pathlib.Path(tempfile.mkdtemp(prefix="tessary-syncthing-"))
        self.one = Syncthing(self.top, "one")
        self.two = Syncthing(self.top, "two")
        self.one.configure(self.two)
        self.two.configure(self.one)

    def start(self):
        for instance in (self.one, self.two):
            instance.start()
        try:
            wait_for(lambda: self.one.connected(self.two) and self.two.connected(self.one),
                     START_TIMEOUT * 2, "the two Syncthing instances to connect")
            wait_for(lambda: self.one.idle() and self.two.idle(), START_TIMEOUT,
                     "the Syncthing folders to be idle")
        except BaseException:
            self.log_tail()
            self.stop()
            raise

    def log_tail(self):
        for instance in (self.one, self.two):
            log = instance.home / "syncthing.log"
            if log.exists():
                print(log.read_text(errors="replace")[-3000:])

    def stop(self):
        for instance in (self.one, self.two):
            instance.stop()
        shutil.rmtree(self.top, ignore_errors=True)
