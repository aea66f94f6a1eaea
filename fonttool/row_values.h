// The values of a document row as the pass reads and writes them: text
// read strictly as UTF-8, display names made printable, bodies handed to
// the rewriting rules and back.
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
// UTF-8) decoded with replacement characters, anything else as it is.
host::Obj PrintableName(const host::Obj& name);

// Why a body that is not the runtime's text cannot be rewritten.
const char* WhyNotRewritable(const host::Obj& body);

// The rewritten body as the runtime's text.  `body` is released before the
// result is built, so at most one old and one new copy live at a time; an
// unchanged body comes back as the same object.
host::Obj RewrittenBody(host::Obj body, const FontChoice& fonts);

}  // namespace fonttool
