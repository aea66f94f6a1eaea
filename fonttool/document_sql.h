// SPDX-License-Identifier: GPL-3.0-or-later
// Every SQL statement that Refont runs, in one place: what it asks of the
// database (DocObj's shape, its documents, its transactions, its copy) is
// read here, and the other modules run these by name.
#pragma once

namespace fonttool::sql {

// ------------------------------------------------------ DocObj's shape

// The three columns, as the pass reads them; no row is fetched.
extern const char kColumns[];
// The columns of DocObj, a table or a view, as SQLite names them (lower case).
extern const char kColumnNames[];
// What DocObj is in the main schema: (type, wr), table or view, and without
// rowid or not (see row_key_rule.h).
extern const char kKind[];
// The codec of the database's text.
extern const char kEncoding[];

// The keys, in the order of a plain select over the table: a full scan,
// which for a table with rowids is rowid order (NOT INDEXED: a covering
// index would give the rowids in the order of its own key).
extern const char kRowids[];
extern const char kDocIds[];

// -------------------------------------------------------- the documents

// One document by its key (its rowid, or its docID where DocObj has no
// rowids): docID, docDisplayName, typeof(docData), docData's bytes.
// LIMIT 2: a docID that is not unique is found out without reading every
// row it matches.
const char* SelectDocument(bool by_rowid);
// Writes a document's body: parameters (body, key).
const char* UpdateDocument(bool by_rowid);
// A row by its rowid, only while it keeps its docID: (rowid, docID).
extern const char kSameRow[];
// Every row of a copy, each with the key the pass used first: key, docID,
// docDisplayName, typeof(docData), docData's bytes.
const char* CopyRows(bool by_rowid);
extern const char kCountDocuments[];
// Rows added after the one of the highest rowid read (parameter: it).
extern const char kCountAddedAfter[];

// ------------------------------------------------------ transactions

extern const char kBegin[];           // a read transaction (a snapshot)
extern const char kBeginImmediate[];  // a write transaction, the lock taken now
extern const char kCommit[];
extern const char kRollback[];
// One document's update inside a batch, taken back alone where a trigger
// refused it.
extern const char kSavepoint[];
extern const char kRollbackToSavepoint[];
extern const char kReleaseSavepoint[];
// Whether DocObj has triggers of its own (parameter-free; a count).
extern const char kCountTriggers[];
// Writing the header's own value back proves a change could be made.
extern const char kUserVersion[];
extern const char kSetUserVersion[];  // a PyUnicode_FromFormat format: %S the value

// ----------------------------------------------------------- the copy

extern const char kQuickCheck[];
// A copy is a single file, whatever the database's journal mode.
extern const char kSingleFileJournal[];

}  // namespace fonttool::sql
