# SPDX-License-Identifier: GPL-3.0-or-later
"""A sync folder on a WebDAV server (Nextcloud, Apache's mod_dav, rclone
serve webdav, and the like), through http.client alone.

Servers differ in what they do with conditional requests (some ignore
If-Match, some hand out a weak ETag for a moment after a write), so
nothing here relies on ETags: a new file is put under a temporary name
and then moved to its own name with "Overwrite: F", which every server
refuses with 412 when the name is taken; the device's own files are moved
with "Overwrite: T".

The password comes from ~/.netrc or the desktop's keyring, and only when
the server asks for one; it is never part of the address, never shown
and never logged.  It is sent over https, or to this machine itself over
http; never in the clear to another machine.  Certificates are checked
against the system's authorities."""

import base64
import http.client
import netrc
import secrets
import socket
import ssl
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree

from .engine import SyncError
from .folder import (MAX_NAME_PARTS, FileTooLarge, SyncFolder, check_name, check_prefix,
                     is_partial, is_safe_name)

KEYRING_SERVICE = "Tessary WebDAV"
# Every request gives up after this many seconds without an answer.
TIMEOUT_SECONDS = 30
# A request that failed on the way (no connection, a dropped one, a busy
# server) is tried this many times in all, waiting longer each time.
ATTEMPTS = 3
RETRY_WAIT_SECONDS = 0.5
BUSY_STATUSES = (408, 429, 500, 502, 503, 504)
# The most a single answer may hold, unless the reader asks for more (an
# attached file): far more than any record.
MAX_BODY_BYTES = 256 * 1024 * 1024
DAV = "{DAV:}"
PROPFIND_BODY = (b'<?xml version="1.0" encoding="utf-8"?>'
                 b'<propfind xmlns="DAV:"><prop><resourcetype/></prop></propfind>')


class WebDavError(SyncError, OSError):
    """A failure of the server or of the way to it: str() is a sentence that
    names the folder; strerror the reason alone, for a sentence of the
    caller's own."""

    def __init__(self, folder, reason):
        super().__init__(f"{folder}: {reason}.")
        self.strerror = reason

    def __str__(self):
        return self.args[0]


def is_loopback(host):
    if host == "localhost":
        return True
    return host.startswith("127.") or host in ("::1", "[::1]")


class WebDavFolder(SyncFolder):
    """The folder at `url` (http:// or https://) on a WebDAV server."""

    def __init__(self, url, timeout=TIMEOUT_SECONDS, attempts=ATTEMPTS):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme.lower() not in ("http", "https") or not parts.hostname:
            raise SyncError(f"{url} is not an http:// or https:// address.")
        if parts.password is not None:
            raise SyncError(
                "The address holds a password, where anyone who sees the address sees it too;"
                " put the password in ~/.netrc or the keyring instead, and the address without it.")
        if parts.query or parts.fragment:
            raise SyncError(f"{parts.hostname}: the address of a WebDAV folder has no '?' or '#' part.")
        self.scheme = parts.scheme.lower()
        self.host = parts.hostname
        try:
            self.port = parts.port or (443 if self.scheme == "https" else 80)
        except ValueError:
            raise SyncError(f"{url} has a port that is not a number.") from None
        self.user = urllib.parse.unquote(parts.username) if parts.username else None
        path = parts.path or "/"
        self.base_path = path if path.endswith("/") else path + "/"
        self.timeout = timeout
        self.attempts = max(1, attempts)
        self._connection = None
        self._authorization = None
        self._credentials_tried = False
        self._known_folders = set()
        shown_host = self.host if ":" not in self.host else f"[{self.host}]"
        default_port = 443 if self.scheme == "https" else 80
        netloc = shown_host if self.port == default_port else f"{shown_host}:{self.port}"
        self._shown = urllib.parse.urlunsplit((self.scheme, netloc, self.base_path, "", ""))

    # -- the folder -----------------------------------------------------

    def describe(self):
        return self._shown

    def names(self, prefix):
        top = check_prefix(prefix) + "/"
        found = []
        self._collect(top, found, depth=top.count("/"))
        return found

    def read(self, name, limit=None):
        status, _, body = self._request("GET", self._path(check_name(name)), limit=limit)
        if status in (404, 410):
            return None
        if status != 200:
            raise self._failure(status, f"read {name}")
        return body

    def create(self, name, data):
        self._put_and_move(name, data, overwrite=False)

    def replace_own(self, name, data):
        self._put_and_move(name, data, overwrite=True)

    def _put_and_move(self, name, data, overwrite):
        """Puts `data` under a temporary name beside `name`, then moves it
        to `name`: replacing what is there with `overwrite`, otherwise
        FileExistsError when the name is taken."""
        check_name(name)
        if not isinstance(data, (bytes, bytearray)):
            data = bytes(data)
        temporary = self._put_temporary(name, data)
        try:
            status = self._move(temporary, name, overwrite)
            if status in (404, 412) and self._moved_before(temporary, name, data):
                return
            if status == 412 and not overwrite:
                raise FileExistsError(f"{name} exists in {self.describe()}.")
            if status not in (201, 204):
                raise self._failure(status, f"{'replace' if overwrite else 'make'} {name}")
        finally:
            self._remove_quietly(temporary)

    def _moved_before(self, temporary, name, data):
        """True when a MOVE whose answer was lost on the way (and so was sent
        again) had made `name` already: the temporary file is gone and
        `name` holds `data`.  The temporary name is this run's alone."""
        status, _, _ = self._request("HEAD", self._path(temporary))
        return status == 404 and self.read(name) == data

    def remove(self, name):
        status, _, _ = self._request("DELETE", self._path(check_name(name)))
        if status not in (200, 202, 204, 404, 410):
            raise self._failure(status, f"remove {name}")

    # -- listing --------------------------------------------------------

    def _collect(self, folder, found, depth):
        """Adds the files below `folder` (a name ending in "/") to `found`."""
        status, _, body = self._request("PROPFIND", self._path(folder), body=PROPFIND_BODY,
                                        headers={"Depth": "1",
                                                 "Content-Type": "application/xml; charset=utf-8"})
        if status in (404, 410):
            return
        if status != 207:
            raise self._failure(status, f"list {folder}")
        for name, is_folder in self._entries(body, folder):
            if is_folder:
                if depth < MAX_NAME_PARTS and is_safe_name(name):
                    self._collect(name + "/", found, depth + 1)
            elif is_safe_name(name) and not is_partial(name):
                found.append(name)

    def _entries(self, body, folder):
        """(name, is_folder) for each entry of a PROPFIND answer on
        `folder`, without the folder itself."""
        try:
            root = ElementTree.fromstring(body)
        except ElementTree.ParseError:
            raise WebDavError(self.describe(), f"the listing of {folder} is not a WebDAV"
                              " listing") from None
        own = urllib.parse.unquote(self.base_path + folder)
        for response in root.iter(DAV + "response"):
            href = response.findtext(DAV + "href")
            if not href:
                continue
            path = urllib.parse.unquote(urllib.parse.urlsplit(href.strip()).path)
            is_folder = response.find(f".//{DAV}resourcetype/{DAV}collection") is not None
            if path.rstrip("/") == own.rstrip("/"):
                continue
            if not path.startswith(own):
                continue  # an entry outside the folder is never followed
            name = folder + path[len(own):].strip("/")
            if "/" in name[len(folder):]:
                continue
            yield name, is_folder

    # -- writing --------------------------------------------------------

    def _put_temporary(self, name, data):
        folder, _, last = name.rpartition("/")
        temporary = f"{folder}/.{last}.{secrets.token_hex(6)}.tmp" if folder else \
            f".{last}.{secrets.token_hex(6)}.tmp"
        self._make_folders(folder)
        status, _, _ = self._request("PUT", self._path(temporary), body=data,
                                     headers={"Content-Type": "application/octet-stream"})
        if status == 409:  # the folder went away meanwhile
            self._known_folders.clear()
            self._make_folders(folder)
            status, _, _ = self._request("PUT", self._path(temporary), body=data,
                                         headers={"Content-Type": "application/octet-stream"})
        if status not in (200, 201, 204):
            raise self._failure(status, f"write {name}")
        return temporary

    def _move(self, source, name, overwrite):
        destination = self._url(self._path(name))
        status, _, _ = self._request("MOVE", self._path(source), headers={
            "Destination": destination, "Overwrite": "T" if overwrite else "F"})
        return status

    def _make_folders(self, folder):
        if not folder:
            return
        parts = folder.split("/")
        for count in range(1, len(parts) + 1):
            sub = "/".join(parts[:count])
            if sub in self._known_folders:
                continue
            status, _, _ = self._request("MKCOL", self._path(sub + "/"))
            # 405: there already (RFC 4918); some servers say 301 for that too.
            if status == 409 and count == 1:
                raise WebDavError(self.describe(), "there is no folder at that address on the"
                                  " server; make it first, or check the address")
            if status not in (200, 201, 204, 301, 405):
                raise self._failure(status, f"make the folder {sub}")
            self._known_folders.add(sub)

    def _remove_quietly(self, name):
        try:
            self._request("DELETE", self._path(name))
        except (WebDavError, OSError):
            pass  # a leftover temporary file is never listed

    # -- requests -------------------------------------------------------

    def _path(self, name):
        return self.base_path + urllib.parse.quote(name, safe="/")

    def _url(self, path):
        return urllib.parse.urlunsplit(
            (self.scheme, self._host_header(), path, "", ""))

    def _host_header(self):
        host = self.host if ":" not in self.host else f"[{self.host}]"
        default_port = 443 if self.scheme == "https" else 80
        return host if self.port == default_port else f"{host}:{self.port}"

    def _connect(self):
        if self._connection is None:
            if self.scheme == "https":
                context = ssl.create_default_context()
                self._connection = http.client.HTTPSConnection(
                    self.host, self.port, timeout=self.timeout, context=context)
            else:
                self._connection = http.client.HTTPConnection(
                    self.host, self.port, timeout=self.timeout)
        return self._connection

    def _drop_connection(self):
        if self._connection is not None:
            self._connection.close()
            self._connection = None

    def close(self):
        self._drop_connection()

    def _request(self, method, path, body=None, headers=None, limit=None):
        """(status, headers, body) of one request, tried again when the way
        to the server failed; a 401 is answered once with the user's
        credentials.  Raises WebDavError."""
        last_error = None
        for attempt in range(self.attempts):
            if attempt:
                time.sleep(RETRY_WAIT_SECONDS * 2 ** (attempt - 1))
            try:
                status, answer_headers, answer = self._send(method, path, body, headers, limit)
            except ssl.SSLCertVerificationError as error:
                self._drop_connection()
                raise WebDavError(self.describe(), f"the certificate of {self.host} could not"
                                  f" be checked ({error.verify_message}); nothing was sent") \
                    from None
            except (OSError, http.client.HTTPException) as error:
                self._drop_connection()
                last_error = error
                continue
            if status == 401:
                if self._authorization:
                    raise WebDavError(self.describe(), "the server did not accept the user"
                                      " name and password from ~/.netrc or the keyring")
                if self._authorize():
                    return self._request(method, path, body, headers, limit)
                raise WebDavError(
                    self.describe(), "the server asks for a password; put it in ~/.netrc"
                    f" (machine {self.host} login NAME password …) or in the keyring")
            if status in BUSY_STATUSES and attempt + 1 < self.attempts:
                last_error = None
                continue
            return status, answer_headers, answer
        if last_error is None:
            return status, answer_headers, answer
        raise WebDavError(self.describe(), f"the server could not be reached after"
                          f" {self.attempts} tries: {reason_of(last_error)}")

    def _send(self, method, path, body, headers, limit=None):
        """(status, headers, body) of one request; an answer of more than
        `limit` bytes (FileTooLarge) or MAX_BODY_BYTES (WebDavError) is not
        read whole."""
        connection = self._connect()
        all_headers = {"User-Agent": "Tessary-sync"}
        all_headers.update(headers or {})
        if self._authorization:
            all_headers["Authorization"] = self._authorization
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        most = MAX_BODY_BYTES if limit is None else limit
        length = response.headers.get("Content-Length", "")
        if limit is not None and length.isdigit() and int(length) > limit:
            self._drop_connection()
            raise FileTooLarge(path, int(length))
        answer = response.read(most + 1)
        if limit is not None and len(answer) > limit:
            self._drop_connection()
            raise FileTooLarge(path, None)
        if len(answer) > MAX_BODY_BYTES and limit is None:
            self._drop_connection()
            raise WebDavError(self.describe(), "the server sent more than"
                              f" {MAX_BODY_BYTES // (1024 * 1024)} MiB for one request")
        if response.will_close:
            self._drop_connection()
        return response.status, response.headers, answer

    def _authorize(self):
        """Takes the user's credentials for this server; False when there
        are none, or they were taken already."""
        if self._credentials_tried:
            return False
        self._credentials_tried = True
        if self.scheme != "https" and not is_loopback(self.host):
            raise WebDavError(self.describe(), "the server asks for a password over plain"
                              " http, where anyone on the way could read it; use its https://"
                              " address")
        credentials = self._credentials()
        if credentials is None:
            return False
        user, password = credentials
        token = base64.b64encode(f"{user}:{password}".encode("utf-8")).decode("ascii")
        self._authorization = f"Basic {token}"
        return True

    def _credentials(self):
        """(user, password) from ~/.netrc, else from the keyring, else None."""
        try:
            entry = netrc.netrc().authenticators(self.host)
        except (FileNotFoundError, netrc.NetrcParseError, OSError):
            entry = None
        if entry and entry[2] is not None and (self.user is None or entry[0] == self.user):
            return entry[0] or self.user or "", entry[2]
        if self.user:
            try:
                import keyring

                password = keyring.get_password(KEYRING_SERVICE, self.keyring_name())
            except Exception:  # no keyring module, or none usable here
                password = None
            if password:
                return self.user, password
        return None

    def keyring_name(self):
        return f"{self.user}@{self._host_header()}"

    def _failure(self, status, what):
        reasons = {403: "the server does not allow it", 404: "it is not there",
                   405: "the server does not allow it there",
                   409: "a folder above it is missing", 423: "it is locked",
                   507: "the server is out of space"}
        reason = reasons.get(status, f"the server answered {status}")
        if 300 <= status < 400:
            reason = f"the server sends it elsewhere ({status}); give the folder's own address"
        return WebDavError(self.describe(), f"could not {what}: {reason}")


def reason_of(error):
    if isinstance(error, socket.timeout):
        return "no answer in time"
    if isinstance(error, ConnectionRefusedError):
        return "the connection was refused"
    if isinstance(error, socket.gaierror):
        return "the server's name is not known"
    if isinstance(error, ssl.SSLError):
        return f"the secure connection failed ({error.reason or error})"
    text = str(error) or type(error).__name__
    return text.rstrip(".")


def usable_keyring():
    """The keyring module when it has a backend that keeps passwords (not
    the null or failing one), or None."""
    try:
        import keyring
        from keyring.backends import fail, null

        if isinstance(keyring.get_keyring(), (fail.Keyring, null.Keyring)):
            return None
        return keyring
    except Exception:  # no keyring module, or none usable on this machine
        return None


def keep_password(url, password):
    """Keeps the password of the WebDAV folder at `url` (whose address names
    the user) in the keyring, where WebDavFolder finds it; raises SyncError
    when the address has no user or there is no usable keyring."""
    folder = WebDavFolder(url)
    if not folder.user:
        raise SyncError("Put the user name in the address (https://NAME@host/…) to keep"
                        " the server's password.")
    keyring = usable_keyring()
    try:
        if keyring is None:
            raise RuntimeError("no keyring")
        keyring.set_password(KEYRING_SERVICE, folder.keyring_name(), password)
    except Exception:  # no keyring module, or none usable here
        raise SyncError("There is no keyring on this machine to keep the server's password"
                        f" in; put it in ~/.netrc (machine {folder.host} login {folder.user}"
                        " password …), readable by you alone.") from None
