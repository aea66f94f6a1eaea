// SPDX-License-Identifier: GPL-3.0-or-later
// The values of a document row as the pass reads and writes them: text
// read strictly in the database's encoding, display names made printable,
// bodies handed to the rewriting rules and back.
#pragma once

#include "font_rules.h"
#include "py_object.h"

namespace fonttool {

// A text factory for the database connection: the runtime's text when the
// stored bytes are valid UTF-8, otherwise a bytearray of the bytes (told
// apart from a blob, which the database module gives as bytes), so that a
// row with bad text can be left alone instead of ending the pass.
host::Obj StrictUtf8TextFactory();

// The display name ready to print: bytes (a blob or text that is not valid
// UTF-8) decoded with replacement characters, control characters (C0, DEL,
// C1) written as escapes such as \x1b, so that a name cannot move the
// cursor, clear the terminal or fake a line of output.  Anything else is
// printed as the runtime prints it.
host::Obj PrintableName(const host::Obj& name);

// The body as the runtime's text, from its storage class (typeof) and its
// stored bytes (CAST AS BLOB), decoded strictly with `encoding`, the
// database's own.  Null, with `why` set, when it is no valid text: then the
// row is left as it is, byte for byte.  (The database's own conversion
// would turn a lone UTF-16 surrogate into a wrong character.)
host::Obj BodyText(const host::Obj& kind, const host::Obj& stored, const host::Obj& encoding,
                   const char** why);

// The rewritten body as the runtime's text, or null when the rules leave it
// as it is.  `body` is released before the result is built, so at most one
// old and one new copy live at a time.
host::Obj RewrittenBody(host::Obj body, const FontChoice& fonts);

// Whether the rules change the body (the runtime's text); `listener` hears
// what changes.  Nothing is built for the result.
bool RulesChange(const host::Obj& body, const FontChoice& fonts, RewriteListener* listener);

// One document as sql::SelectDocument reads it.
struct DocumentRow {
  Py_ssize_t matches = 0;  // rows its key matched: 0, 1, or 2 for more than one
  host::Obj doc_id, name, kind, stored;
};

// The document from the rows that sql::SelectDocument fetched (a list),
// which are let go, so that nothing but `stored` keeps the stored bytes.
DocumentRow TakeDocumentRow(host::Obj rows);

// The document's body as the runtime's text, its stored bytes let go; or
// null, with `why` set, when its key matched more than one row or its body
// is no valid text (see BodyText).
host::Obj DocumentText(DocumentRow& document, const host::Obj& encoding, const char** why);

// A display name that the output's encoding cannot represent is printed
// with replacement characters instead of ending the run.  Streams without
// reconfigure (or no stream at all) are left as they are.
void ReplaceUnencodableOutput(const host::Obj& sys);

// A line on standard error about a document that is left as it is:
// "<prefix>: document 7, 'Name': <why>".
void ReportLeftAlone(const char* prefix, const host::Obj& doc_id, const host::Obj& name,
                     const char* why);

}  // namespace fonttool
