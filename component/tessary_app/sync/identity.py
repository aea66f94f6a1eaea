# SPDX-License-Identifier: GPL-3.0-or-later
"""Which device this machine is, for each database it syncs: kept in the
user's data folder (device.json), never in the database, so that a
database copied to another machine is another device there and not a
clone of this one.

device.json: {"format": 1, "devices": {databaseID: deviceID}}, where
databaseID is the database's own identity in the sync (its copies carry
it) and deviceID the name of the device's folder in the sync folder."""

import contextlib
import fcntl
import hashlib
import json
import os
import secrets

from .records import DEVICE_ID, FORMAT, new_identifier

FILE_NAME = "device.json"


class AlreadyRunning(Exception):
    """Another run syncs the same database now."""


class DeviceHomeError(Exception):
    """The device's folder cannot be written; str() is a sentence."""


class DeviceHome:
    def __init__(self, folder):
        self.folder = folder
        self.path = os.path.join(folder, FILE_NAME)

    def _read(self):
        try:
            with open(self.path, "rb") as file:
                value = json.loads(file.read(1 << 20).decode("utf-8"))
        except FileNotFoundError:
            return {}
        except (OSError, ValueError, RecursionError):
            return {}  # unreadable: new identities are taken, nothing is lost
        devices = value.get("devices") if isinstance(value, dict) else None
        if not isinstance(devices, dict):
            return {}
        return {k: v for k, v in devices.items()
                if isinstance(k, str) and isinstance(v, str) and DEVICE_ID.fullmatch(v)}

    def device_of(self, database_id):
        """The device this machine is for `database_id`, or None."""
        return self._read().get(database_id)

    def _failed(self, error):
        return DeviceHomeError(f"This machine's sync identity cannot be kept in {self.folder}:"
                               f" {error.strerror or error}.")

    def remember(self, database_id, device):
        try:
            self._write(database_id, device)
        except OSError as error:
            raise self._failed(error) from None

    def _write(self, database_id, device):
        devices = self._read()
        devices[database_id] = device
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        temporary = f"{self.path}.{secrets.token_hex(6)}.tmp"
        data = json.dumps({"format": FORMAT, "devices": devices}, indent=1).encode()
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        try:
            with os.fdopen(descriptor, "wb") as file:
                file.write(data)
                file.flush()
                os.fsync(file.fileno())
            os.replace(temporary, self.path)
        finally:
            if os.path.exists(temporary):
                os.unlink(temporary)

    def new_device(self, database_id):
        device = new_identifier()
        self.remember(database_id, device)
        return device

    @contextlib.contextmanager
    def running(self, database_path):
        """Holds this machine's lock of the database's runs: two runs of one
        database at once (the window and a command line) would both write
        their device's next record.  Raises AlreadyRunning."""
        folder = os.path.join(self.folder, "locks")
        name = hashlib.sha256(os.fsencode(os.path.realpath(database_path))).hexdigest()[:32]
        try:
            os.makedirs(folder, mode=0o700, exist_ok=True)
            descriptor = os.open(os.path.join(folder, name + ".lock"),
                                 os.O_RDWR | os.O_CREAT, 0o600)
        except OSError as error:
            raise self._failed(error) from None
        try:
            try:
                fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                raise AlreadyRunning() from None
            yield
        finally:
            os.close(descriptor)
