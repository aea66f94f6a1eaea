# SPDX-License-Identifier: GPL-3.0-or-later
"""How a version of a note is kept small: compressed whole, or as the
differences from another version, compressed.

A difference is a list of steps over lines (a body as Qt writes it is one
paragraph a line): copy lines `start` to `start + count` of the other
version; insert these bytes; or take line `n` of the other version with
its middle replaced by these bytes (a paragraph where words were typed).
Two versions of a note usually share all but a few words, so the steps
are a small fraction of the whole.

Compressed data starts with a byte that names its format, so that a
better one can come later without making older data unreadable.  Format 1
is zlib with a preset dictionary of the markup Qt writes around every
paragraph: a short note then costs little more than its words.

Every function works on bytes and gives back exactly the bytes it was
given; none of them touches a database.
"""

import difflib
import zlib

COPY, INSERT, PATCH = 0, 1, 2
# Where the changed middle of two versions is longer than this many lines
# on either side, it is taken whole: comparing line by line costs time that
# grows faster than the note, and the save that keeps the version waits.
LONGEST_COMPARED = 4000
LEVEL = 6

# Format 1's dictionary: what Qt's rich text writes most, the most common
# last (zlib reaches the end of a dictionary with the shortest codes).
# Never change it: stored data needs it as it is.  A new dictionary is a
# new format.
QT_MARKUP = (
    b'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN"'
    b' "http://www.w3.org/TR/REC-html40/strict.dtd">\n'
    b'<html><head><meta name="qrichtext" content="1" /><style type="text/css">\n'
    b"p, li { white-space: pre-wrap; }\n"
    b"</style></head><body style=\" font-family:'Sans Serif'; font-size:10pt;"
    b' font-weight:400; font-style:normal;">\n'
    b'<table border="0" style=" margin-top:0px; margin-bottom:0px; margin-left:0px;'
    b' margin-right:0px;" cellspacing="2" cellpadding="0"><tr><td style=" vertical-align:top;">'
    b'<pre style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;'
    b" -qt-block-indent:0; text-indent:0px;\"><span style=\" font-family:'Monospace';\">"
    b'<h2 style=" margin-top:16px; margin-bottom:12px; margin-left:0px; margin-right:0px;'
    b' -qt-block-indent:0; text-indent:0px;"><span style=" font-size:x-large;'
    b' font-weight:600;">'
    b'<a href="https://www.'
    b'"><span style=" text-decoration: underline; color:#0000ff;">'
    b'<ul style="margin-top: 0px; margin-bottom: 0px; margin-left: 0px; margin-right: 0px;'
    b' -qt-list-indent: 1;">'
    b'<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;'
    b' -qt-block-indent:0; text-indent:0px;">'
    b'<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px;'
    b' margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><br /></p>\n'
    b"<span style=\" font-family:'DejaVu Sans Mono'; font-size:10pt; font-weight:600;"
    b' font-style:italic; color:#000000;">'
    b'<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;'
    b' -qt-block-indent:0; text-indent:0px;"><span style=" font-size:10pt;">'
    b" the of and to in is that for it with as on was this be are by at "
    b"</span></p>\n</span></p></body></html>"
)
FORMAT_QT_MARKUP = 1


def compress(value):
    packer = zlib.compressobj(LEVEL, zdict=QT_MARKUP)
    return bytes([FORMAT_QT_MARKUP]) + packer.compress(value) + packer.flush()


def decompress(data):
    if not data or data[0] != FORMAT_QT_MARKUP:
        raise ValueError("stored in a format this version of Tessary does not know")
    unpacker = zlib.decompressobj(zdict=QT_MARKUP)
    value = unpacker.decompress(data[1:]) + unpacker.flush()
    if not unpacker.eof:
        raise ValueError("the stored data ends too early")
    return value


def _varint(number, out):
    while True:
        low = number & 0x7F
        number >>= 7
        if number:
            out.append(low | 0x80)
        else:
            out.append(low)
            return


def _read_varint(data, position):
    number = shift = 0
    while True:
        byte = data[position]
        position += 1
        number |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return number, position


def _common_prefix(a, b):
    """How many bytes `a` and `b` start with in common (slices are compared
    in C: a halving search is quicker than a loop over bytes)."""
    low, high = 0, min(len(a), len(b))
    while low < high:
        middle = (low + high + 1) // 2
        if a[:middle] == b[:middle]:
            low = middle
        else:
            high = middle - 1
    return low


def _common_suffix(a, b, limit):
    low, high = 0, min(len(a), len(b), limit)
    while low < high:
        middle = (low + high + 1) // 2
        if a[-middle:] == b[-middle:]:
            low = middle
        else:
            high = middle - 1
    return low


def _line_steps(line, old, new):
    """Steps that make the line `new` from line number `line`, `old`."""
    head = _common_prefix(old, new)
    tail = _common_suffix(old, new, min(len(old), len(new)) - head)
    if 2 * (head + tail) < len(new):
        return [(INSERT, new)]
    return [(PATCH, line, head, tail, new[head:len(new) - tail])]


def _steps(base_lines, new_lines):
    """[(COPY, start, count), (INSERT, bytes) or (PATCH, line, head, tail,
    bytes)] that make new from base."""
    size = min(len(base_lines), len(new_lines))
    head = 0
    while head < size and base_lines[head] == new_lines[head]:
        head += 1
    tail = 0
    while tail < size - head and base_lines[-1 - tail] == new_lines[-1 - tail]:
        tail += 1
    steps = [(COPY, 0, head)] if head else []
    old_middle = base_lines[head:len(base_lines) - tail]
    new_middle = new_lines[head:len(new_lines) - tail]
    if old_middle and new_middle and max(len(old_middle), len(new_middle)) <= LONGEST_COMPARED:
        matcher = difflib.SequenceMatcher(None, old_middle, new_middle, autojunk=False)
        for tag, a1, a2, b1, b2 in matcher.get_opcodes():
            if tag == "equal":
                steps.append((COPY, head + a1, a2 - a1))
            elif tag == "replace":
                # Lines changed in place: each from its counterpart.
                pairs = min(a2 - a1, b2 - b1)
                for n in range(pairs):
                    steps += _line_steps(head + a1 + n, old_middle[a1 + n], new_middle[b1 + n])
                if b2 - b1 > pairs:
                    steps.append((INSERT, b"".join(new_middle[b1 + pairs:b2])))
            elif tag == "insert":
                steps.append((INSERT, b"".join(new_middle[b1:b2])))
    elif len(old_middle) == len(new_middle) == 1:
        steps += _line_steps(head, old_middle[0], new_middle[0])
    elif new_middle:
        steps.append((INSERT, b"".join(new_middle)))
    if tail:
        steps.append((COPY, len(base_lines) - tail, tail))
    return steps


def difference(base, value):
    """`value` as compressed steps from `base`, and how many of its bytes
    the steps carry themselves (the rest is copied from `base`)."""
    out = bytearray()
    carried = 0
    for step in _steps(base.splitlines(keepends=True), value.splitlines(keepends=True)):
        out.append(step[0])
        for number in step[1:-1]:
            _varint(number, out)
        if step[0] == COPY:
            _varint(step[-1], out)
        else:
            _varint(len(step[-1]), out)
            out += step[-1]
            carried += len(step[-1])
    return compress(bytes(out)), carried


def apply_difference(base, data):
    """The version that `difference(base, version)` described."""
    steps = decompress(data)
    lines = base.splitlines(keepends=True)
    parts = []
    position = 0
    while position < len(steps):
        tag = steps[position]
        position += 1
        if tag == COPY:
            start, position = _read_varint(steps, position)
            count, position = _read_varint(steps, position)
            parts.append(b"".join(lines[start:start + count]))
        elif tag in (INSERT, PATCH):
            if tag == PATCH:
                line, position = _read_varint(steps, position)
                head, position = _read_varint(steps, position)
                tail, position = _read_varint(steps, position)
                old = lines[line]
                parts.append(old[:head])
            length, position = _read_varint(steps, position)
            parts.append(steps[position:position + length])
            position += length
            if tag == PATCH:
                parts.append(old[len(old) - tail:])
        else:
            raise ValueError("unknown step in a stored difference")
    return b"".join(parts)
