# SPDX-License-Identifier: GPL-3.0-or-later
"""The files of the sync folder as bytes, and back (docs/sync.md): the
folder's key file, a device's records and its progress, and the files
attached to notes.  No database, no
toolkit: what comes from the folder is checked here, whole, before the
engine sees any of it, so a damaged or hostile file is one RecordError
naming what is wrong.

A record is written once and never changed.  With a passphrase, each
change in it is sealed on its own with XChaCha20-Poly1305 under the
folder's data key, with the record's device, its sequence and the note as
associated data, so that a sealed change moved into another record or
given to another note does not open.
"""

import base64
import hashlib
import hmac
import json
import re
import secrets
import zlib

FORMAT = 1
TOP = "tessary-sync/v1/"
KEY_FILE = TOP + "format.json"
DEVICES = TOP + "devices/"
PROGRESS = "progress.json"
RECORD_MAGIC = b"TESSARY-SYNC-RECORD\n"

# What a record may hold at most; beyond, it is refused unread.
MAX_RECORD_BYTES = 64 << 20
MAX_CHANGES = 20_000
MAX_TEXT = 16 << 20
MAX_JSON_DEPTH = 12
MAX_PARENTS = 16
MAX_ANCESTRY = 64

IDENTIFIER = re.compile(r"[0-9a-f]{32}")
DEVICE_ID = re.compile(r"[0-9a-f]{32}")
CLOCK = re.compile(r"\d{13}\.\d{6}\.[0-9a-f]{32}")
RECORD_NAME = re.compile(r"(\d{12})\.rec")

DATA_KEY_DATA = b"tessary-sync data key"


class RecordError(ValueError):
    """A file of the folder that cannot be read; str() says why."""


class NewerFormat(RecordError):
    """A file written by a newer Tessary."""


def record_name(device, sequence):
    return f"{DEVICES}{device}/{sequence:012d}.rec"


def progress_name(device):
    return f"{DEVICES}{device}/{PROGRESS}"


def parse_record_name(name):
    """(device, sequence) of a record's name, or None for any other file."""
    if not name.startswith(DEVICES):
        return None
    parts = name[len(DEVICES):].split("/")
    if len(parts) != 2 or not DEVICE_ID.fullmatch(parts[0]):
        return None
    match = RECORD_NAME.fullmatch(parts[1])
    return (parts[0], int(match.group(1))) if match else None


def new_identifier():
    return secrets.token_hex(16)


# ------------------------------------------------------------ JSON, checked

def _depth(value, limit):
    """Raises RecordError where `value` nests deeper than `limit`."""
    stack = [(value, 1)]
    while stack:
        item, depth = stack.pop()
        if depth > limit:
            raise RecordError("it nests deeper than a record can")
        if isinstance(item, dict):
            stack.extend((child, depth + 1) for child in item.values())
        elif isinstance(item, list):
            stack.extend((child, depth + 1) for child in item)


# A JSON string, with its escapes; and a bracket outside strings.
JSON_STRING = re.compile(r'"(?:[^"\\]|\\.)*"', re.DOTALL)
BRACKET = re.compile(r"[\[\]{}]")


def _bracket_depth(text):
    """How deep the brackets of JSON text go, without parsing it (so that
    deeply nested input never reaches the parser's recursion)."""
    depth = deepest = 0
    for match in BRACKET.finditer(JSON_STRING.sub('""', text)):
        if match.group() in "[{":
            depth += 1
            deepest = max(deepest, depth)
        else:
            depth -= 1
    return deepest


def loads(data, what):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise RecordError(f"{what} is not UTF-8 text") from None
    if _bracket_depth(text) > MAX_JSON_DEPTH:
        raise RecordError(f"{what} nests deeper than a record can")
    try:
        value = json.loads(text)
    except (ValueError, RecursionError):
        raise RecordError(f"{what} is not well-formed") from None
    return value


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode()


def _b64(data):
    return base64.b64encode(data).decode("ascii")


def _unb64(text, what):
    if not isinstance(text, str) or len(text) > 2 * MAX_TEXT:
        raise RecordError(f"{what} is not of the right type")
    try:
        return base64.b64decode(text.encode("ascii"), validate=True)
    except (ValueError, UnicodeEncodeError):
        raise RecordError(f"{what} is damaged") from None


def _expect(mapping, field, kind, what):
    value = mapping.get(field) if isinstance(mapping, dict) else None
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        raise RecordError(f"{what} has no valid {field}")
    return value


def check_format(envelope, what):
    version = _expect(envelope, "format", int, what)
    if version > FORMAT:
        raise NewerFormat(f"{what} was written by a newer Tessary (format {version})")
    if version < 1:
        raise RecordError(f"{what} has no valid format")


# ------------------------------------------------------------------ keys

class Sealer:
    """Seals and opens the changes of records; without a data key, changes
    are written as they are."""

    def __init__(self, data_key=None):
        self.data_key = data_key

    @property
    def encrypted(self):
        return self.data_key is not None

    def seal(self, plain, associated):
        from nacl import bindings

        nonce = secrets.token_bytes(bindings.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES)
        box = bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(
            plain, associated, nonce, self.data_key)
        return nonce + box

    def open(self, sealed, associated, what):
        from nacl import bindings, exceptions

        size = bindings.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES
        try:
            return bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(
                sealed[size:], associated, sealed[:size], self.data_key)
        except (exceptions.CryptoError, ValueError, TypeError):
            raise RecordError(f"{what} does not open with the folder's key (damaged or"
                              " moved)") from None


def _derive(passphrase, salt, opslimit, memlimit):
    from nacl import pwhash, secret

    return pwhash.argon2id.kdf(secret.Aead.KEY_SIZE, passphrase.encode("utf-8"), salt,
                               opslimit=opslimit, memlimit=memlimit)


def new_key_file(passphrase, opslimit=None, memlimit=None):
    """(bytes of a new key file, its Sealer).  Without a passphrase the
    folder is plain."""
    if passphrase is None:
        return dumps({"format": FORMAT, "encryption": None}), Sealer()
    from nacl import pwhash, secret

    opslimit = opslimit or pwhash.argon2id.OPSLIMIT_INTERACTIVE
    memlimit = memlimit or pwhash.argon2id.MEMLIMIT_INTERACTIVE
    salt = secrets.token_bytes(pwhash.argon2id.SALTBYTES)
    data_key = secrets.token_bytes(secret.Aead.KEY_SIZE)
    wrapping = Sealer(_derive(passphrase, salt, opslimit, memlimit))
    return dumps({"format": FORMAT, "encryption": {
        "cipher": "xchacha20poly1305-ietf", "kdf": "argon2id13",
        "opslimit": opslimit, "memlimit": memlimit, "salt": _b64(salt),
        "wrapped_key": _b64(wrapping.seal(data_key, DATA_KEY_DATA))}}), Sealer(data_key)


class WrongPassphrase(RecordError):
    pass


class PassphraseNeeded(RecordError):
    pass


def open_key_file(data, passphrase):
    """The Sealer of the folder whose key file holds `data`; raises
    WrongPassphrase, PassphraseNeeded, NewerFormat or RecordError."""
    what = "the folder's key file"
    if len(data) > 1 << 16:
        raise RecordError(f"{what} is too large")
    envelope = loads(data, what)
    check_format(envelope, what)
    encryption = envelope.get("encryption")
    if encryption is None:
        return Sealer()
    if not isinstance(encryption, dict) or encryption.get("kdf") != "argon2id13" or \
            encryption.get("cipher") != "xchacha20poly1305-ietf":
        raise RecordError(f"{what} names an encryption this Tessary does not know")
    if passphrase is None:
        raise PassphraseNeeded("the folder is encrypted")
    from nacl import pwhash

    opslimit = _expect(encryption, "opslimit", int, what)
    memlimit = _expect(encryption, "memlimit", int, what)
    if not (pwhash.argon2id.OPSLIMIT_MIN <= opslimit <= pwhash.argon2id.OPSLIMIT_MAX
            and pwhash.argon2id.MEMLIMIT_MIN <= memlimit <= 1 << 30):
        raise RecordError(f"{what} asks for key derivation limits out of range")
    salt = _unb64(encryption.get("salt"), what)
    if len(salt) != pwhash.argon2id.SALTBYTES:
        raise RecordError(f"{what} has a damaged salt")
    wrapping = Sealer(_derive(passphrase, salt, opslimit, memlimit))
    try:
        data_key = wrapping.open(_unb64(encryption.get("wrapped_key"), what), DATA_KEY_DATA,
                                 what)
    except RecordError:
        raise WrongPassphrase("the passphrase does not open the folder") from None
    return Sealer(data_key)


# --------------------------------------------------------------- records

def _associated(device, sequence, note):
    return f"{device}/{sequence}/{note}".encode("ascii")


def encode_record(device, sequence, clock, changes, sealer, snapshot=False):
    """The bytes of record `sequence` of `device` holding `changes` (dicts
    as check_change gives them back)."""
    entries = []
    for change in changes:
        plain = dumps(change)
        if sealer.encrypted:
            entries.append({"note": change["note"], "sealed": _b64(
                sealer.seal(zlib.compress(plain), _associated(device, sequence,
                                                              change["note"])))})
        else:
            entries.append({"note": change["note"], "change": change})
    envelope = {"format": FORMAT, "device": device, "sequence": sequence, "clock": clock,
                "snapshot": snapshot, "encrypted": sealer.encrypted, "changes": entries}
    return RECORD_MAGIC + zlib.compress(dumps(envelope), 6)


def _inflate(data, what):
    inflater = zlib.decompressobj()
    try:
        plain = inflater.decompress(data, MAX_RECORD_BYTES)
    except zlib.error:
        raise RecordError(f"{what} is damaged") from None
    if inflater.unconsumed_tail:
        raise RecordError(f"{what} is larger than a record can be")
    if not inflater.eof:
        raise RecordError(f"{what} is cut short")
    return plain


def decode_record(data, device, sequence, sealer):
    """(clock, snapshot, [change]) of the record `sequence` of `device`, read
    from `data`; raises RecordError (NewerFormat for a newer format)."""
    what = "the record"
    if data is None:
        raise RecordError(f"{what} is gone")
    if len(data) > MAX_RECORD_BYTES:
        raise RecordError(f"{what} is larger than a record can be")
    if not data.startswith(RECORD_MAGIC):
        raise RecordError(f"{what} is not a Tessary sync record")
    envelope = loads(_inflate(data[len(RECORD_MAGIC):], what), what)
    check_format(envelope, what)
    if envelope.get("device") != device or envelope.get("sequence") != sequence:
        raise RecordError(f"{what} names another device or place than its file")
    clock = _expect(envelope, "clock", str, what)
    if not CLOCK.fullmatch(clock):
        raise RecordError(f"{what} has no valid clock")
    if envelope.get("encrypted") is not sealer.encrypted:
        raise RecordError(f"{what} is {'not ' if sealer.encrypted else ''}encrypted, unlike"
                          " the folder")
    entries = _expect(envelope, "changes", list, what)
    if len(entries) > MAX_CHANGES:
        raise RecordError(f"{what} holds more changes than a record can")
    changes = []
    for entry in entries:
        note = _expect(entry, "note", str, "a change of the record")
        if not IDENTIFIER.fullmatch(note):
            raise RecordError("a change of the record names no valid note")
        if sealer.encrypted:
            sealed = _unb64(entry.get("sealed"), "a change of the record")
            plain = _inflate(sealer.open(sealed, _associated(device, sequence, note), what),
                             what)
            change = loads(plain, "a change of the record")
        else:
            change = entry.get("change")
        change = check_change(change)
        if change["note"] != note:
            raise RecordError("a change of the record names another note than its entry")
        changes.append(change)
    return clock, bool(envelope.get("snapshot")), changes


def check_change(change):
    """The change as the engine reads it, every field checked; RecordError."""
    what = "a change of the record"
    if not isinstance(change, dict):
        raise RecordError(f"{what} is not of the right type")
    _depth(change, 4)
    note = _expect(change, "note", str, what)
    rev = _expect(change, "rev", str, what)
    clock = _expect(change, "clock", str, what)
    if not (IDENTIFIER.fullmatch(note) and IDENTIFIER.fullmatch(rev) and CLOCK.fullmatch(clock)):
        raise RecordError(f"{what} names no valid note, revision or clock")
    parents = _expect(change, "parents", list, what)
    if len(parents) > MAX_PARENTS or not all(
            isinstance(p, str) and IDENTIFIER.fullmatch(p) for p in parents):
        raise RecordError(f"{what} has no valid parents")
    title = _expect(change, "title", str, what)
    body = _expect(change, "body", str, what)
    if len(title) > MAX_TEXT or len(body) > MAX_TEXT:
        raise RecordError(f"{what} holds a text larger than a note can be")
    try:
        title.encode("utf-8"), body.encode("utf-8")
    except UnicodeEncodeError:
        raise RecordError(f"{what} holds text that is not Unicode") from None
    trashed = change.get("trashed")
    if not isinstance(trashed, bool):
        raise RecordError(f"{what} has no valid trashed")
    place = _expect(change, "place", dict, what)
    parent = _expect(place, "parent", str, what)
    if parent and not IDENTIFIER.fullmatch(parent):
        raise RecordError(f"{what} has no valid parent note")
    position = place.get("position")
    if position is not None and (isinstance(position, bool) or not isinstance(
            position, (int, float)) or position != position or abs(position) > 1e300):
        raise RecordError(f"{what} has no valid position")
    pinned = place.get("pinned")
    if not isinstance(pinned, bool):
        raise RecordError(f"{what} has no valid pinned")
    ancestry = change.get("ancestry", [])
    if not isinstance(ancestry, list) or len(ancestry) > MAX_ANCESTRY or not all(
            isinstance(a, str) and IDENTIFIER.fullmatch(a) for a in ancestry):
        raise RecordError(f"{what} has no valid ancestry")
    expected = revision_id(note, parents, state_of(change))
    if expected != rev:
        raise RecordError(f"{what} does not match its revision")
    return {"note": note, "rev": rev, "clock": clock, "parents": sorted(parents),
            "ancestry": ancestry, "title": title, "body": body, "trashed": trashed,
            "place": {"parent": parent, "position": position, "pinned": pinned}}


def state_of(change):
    """The note's state that a change carries: what its revision names."""
    return {"title": change["title"], "body": change["body"], "trashed": change["trashed"],
            "place": change["place"]}


def revision_id(note, parents, state):
    """The name of a revision: the same state made from the same parents
    has the same name on every machine."""
    digest = hashlib.sha256(dumps({"note": note, "parents": sorted(parents), "state": state}))
    return digest.hexdigest()[:32]


# -------------------------------------------------------------- progress

def encode_progress(device, read):
    return dumps({"format": FORMAT, "device": device, "read": dict(sorted(read.items()))})


def decode_progress(data, device):
    """{device: last sequence read} of the progress of `device`; RecordError."""
    what = "the progress file"
    if data is None or len(data) > 1 << 20:
        raise RecordError(f"{what} is missing or too large")
    envelope = loads(data, what)
    check_format(envelope, what)
    if envelope.get("device") != device:
        raise RecordError(f"{what} names another device")
    read = _expect(envelope, "read", dict, what)
    if not all(DEVICE_ID.fullmatch(k) and isinstance(v, int) and not isinstance(v, bool)
               for k, v in read.items()):
        raise RecordError(f"{what} is not of the right type")
    return read


# ----------------------------------------------------------- attachments
#
# An attached file travels as a file of its own, made once by the first
# device that sends a note naming it, and never changed nor removed:
#
#     ATTACHMENT_MAGIC, a JSON header, "\n", then the file's bytes, or with
#     a passphrase the file in pieces of ATTACHMENT_PIECE bytes (the last
#     shorter), each sealed on its own as nonce ‖ XChaCha20-Poly1305
#
# named by the file's SHA-256, or with a passphrase by a hash of it keyed
# with the folder's data key, so that the name does not tell which file it
# is.  Sealed in pieces, a file is never held more than about twice while
# it is written or read.  The bytes are not compressed: most attached
# files are already.

ATTACHMENTS = TOP + "attachments/"
ATTACHMENT_MAGIC = b"TESSARY-SYNC-FILE\n"
ATTACHMENT_PIECE = 1 << 20
MAX_ATTACHMENT_HEADER = 1024
SEAL_BYTES = 24 + 16  # a sealed piece's nonce and tag
ATTACHMENT_NAMES_DATA = b"tessary-sync attachment names"


def attachment_name(sha256, sealer):
    """The name of the record of the file whose SHA-256 is `sha256`."""
    if sealer.encrypted:
        naming_key = hmac.new(sealer.data_key, ATTACHMENT_NAMES_DATA, hashlib.sha256).digest()
        sha256 = hmac.new(naming_key, sha256.encode("ascii"), hashlib.sha256).hexdigest()
    return f"{ATTACHMENTS}{sha256}.att"


def attachment_record_limit(size):
    """The most bytes that the record of a file of `size` bytes holds."""
    pieces = max(1, -(-size // ATTACHMENT_PIECE))
    return len(ATTACHMENT_MAGIC) + MAX_ATTACHMENT_HEADER + size + pieces * SEAL_BYTES


def _pieces(size):
    """(start, length) of each sealed piece of a file of `size` bytes (one
    empty piece for an empty file, so that it is sealed too)."""
    return [(start, min(ATTACHMENT_PIECE, size - start))
            for start in range(0, size, ATTACHMENT_PIECE)] or [(0, 0)]


def _piece_associated(sha256, index, count):
    # The file, the piece's place and how many there are: a piece moved to
    # another file or place, or a record cut after a piece, does not open.
    return f"tessary-sync attachment/{sha256}/{index}/{count}".encode("ascii")


def encode_attachment(sha256, data, sealer):
    """The bytes of the record of the file `data` (bytes-like), whose
    SHA-256 is `sha256`."""
    header = {"format": FORMAT, "encrypted": sealer.encrypted, "size": len(data)}
    if not sealer.encrypted:
        header["sha256"] = sha256
        return b"".join([ATTACHMENT_MAGIC, dumps(header), b"\n", data])
    head = ATTACHMENT_MAGIC + dumps(header) + b"\n"
    pieces = _pieces(len(data))
    record = bytearray(len(head) + len(data) + len(pieces) * SEAL_BYTES)
    record[:len(head)] = head
    place, view = len(head), memoryview(data)
    for index, (start, length) in enumerate(pieces):
        sealed = sealer.seal(bytes(view[start:start + length]),
                             _piece_associated(sha256, index, len(pieces)))
        record[place:place + len(sealed)] = sealed
        place += len(sealed)
    return record


def attachment_size(data):
    """The size of the file that the record `data` says it carries; RecordError."""
    return _attachment_header(data)[0]["size"]


def _attachment_header(data):
    what = "the attachment record"
    if data is None:
        raise RecordError(f"{what} is gone")
    if not data.startswith(ATTACHMENT_MAGIC):
        raise RecordError(f"{what} is not a Tessary attachment record")
    end = data.find(b"\n", len(ATTACHMENT_MAGIC), len(ATTACHMENT_MAGIC) + MAX_ATTACHMENT_HEADER)
    if end < 0:
        raise RecordError(f"{what} has no valid header")
    header = loads(data[len(ATTACHMENT_MAGIC):end], what)
    check_format(header, what)
    size = _expect(header, "size", int, what)
    if size < 0:
        raise RecordError(f"{what} has no valid size")
    return header, end + 1


def decode_attachment(data, sha256, sealer):
    """The bytes (bytes-like) of the file whose SHA-256 is `sha256`, read
    from its record `data`, checked whole against that SHA-256.  Raises
    RecordError when they do not match, or the record is damaged, cut
    short, or not encrypted like the folder."""
    what = "the attachment record"
    header, start = _attachment_header(data)
    size = header["size"]
    if header.get("encrypted") is not sealer.encrypted:
        raise RecordError(f"{what} is {'not ' if sealer.encrypted else ''}encrypted, unlike"
                          " the folder")
    view = memoryview(data)
    if sealer.encrypted:
        pieces = _pieces(size)
        if len(data) - start != size + len(pieces) * SEAL_BYTES:
            raise RecordError(f"{what} is cut short or longer than it says")
        file_data = bytearray(size)
        place = start
        for index, (piece_start, length) in enumerate(pieces):
            sealed = bytes(view[place:place + length + SEAL_BYTES])
            file_data[piece_start:piece_start + length] = sealer.open(
                sealed, _piece_associated(sha256, index, len(pieces)), what)
            place += length + SEAL_BYTES
    else:
        if header.get("sha256") != sha256:
            raise RecordError(f"{what} names another file than its own name")
        if len(data) - start != size:
            raise RecordError(f"{what} is cut short or longer than it says")
        file_data = view[start:]
    if hashlib.sha256(file_data).hexdigest() != sha256:
        raise RecordError(f"{what} does not hold the file it is named for (damaged or changed)")
    return file_data
