// SPDX-License-Identifier: GPL-3.0-or-later
#include "document_sql.h"

namespace fonttool::sql {

// Supplies the SQL text that the pass and its copies run. Where a function offers two forms, the
// same by_rowid must pick the select and the update, since one key is bound into both.
const char kColumns[] = "select docID, docDisplayName, docData from DocObj limit 0";
const char kColumnNames[] = "select lower(name) from pragma_table_info('DocObj')";
const char kKind[] = "select type, wr from pragma_table_list('DocObj') where schema = 'main'";
const char kEncoding[] = "PRAGMA encoding";
const char kRowids[] = "select rowid from DocObj not indexed";
const char kDocIds[] = "select docID from DocObj";

// The cast yields the stored bytes undecoded; typeof looks at the uncast column, so text and blob
// can still be told apart.
const char* SelectDocument(bool by_rowid) {
  return by_rowid ? "select docID, docDisplayName, typeof(docData), CAST(docData AS BLOB)"
                    " from DocObj where rowid = ? limit 2"
                  : "select docID, docDisplayName, typeof(docData), CAST(docData AS BLOB)"
                    " from DocObj where docID = ? limit 2";
}

// There is no limit here: a docID shared by three rows updates all three and gives a rowcount of
// 3, not 1.
const char* UpdateDocument(bool by_rowid) {
  return by_rowid ? "update DocObj set docData = ? where rowid = ?"
                  : "update DocObj set docData = ? where docID = ?";
}

// IS also matches a NULL docID against NULL, where = would find no row.
const char kSameRow[] =
    "select docID, docDisplayName, typeof(docData), CAST(docData AS BLOB) from DocObj"
    " where rowid = ? and docID IS ? limit 2";

// Without rowids docID comes twice, keeping the five columns in the same places.
const char* CopyRows(bool by_rowid) {
  return by_rowid
             ? "select rowid, docID, docDisplayName, typeof(docData), CAST(docData AS BLOB)"
               " from DocObj"
             : "select docID, docID, docDisplayName, typeof(docData), CAST(docData AS BLOB)"
               " from DocObj";
}

const char kCountDocuments[] = "select count(*) from DocObj";
const char kCountAddedAfter[] = "select count(*) from DocObj where rowid > ?";

const char kBegin[] = "BEGIN";
const char kBeginImmediate[] = "BEGIN IMMEDIATE";
const char kCommit[] = "COMMIT";
const char kRollback[] = "ROLLBACK";
const char kSavepoint[] = "SAVEPOINT document";
// ROLLBACK TO leaves the savepoint open, so a RELEASE must still follow.
const char kRollbackToSavepoint[] = "ROLLBACK TO document";
const char kReleaseSavepoint[] = "RELEASE document";
// NOCASE because the table's name may be spelled in another case in the schema.
const char kCountTriggers[] =
    "select count(*) from sqlite_master where type = 'trigger' and tbl_name = 'DocObj'"
    " COLLATE NOCASE";
const char kUserVersion[] = "PRAGMA user_version";
const char kSetUserVersion[] = "PRAGMA user_version = %S";

const char kQuickCheck[] = "PRAGMA quick_check";
const char kSingleFileJournal[] = "PRAGMA journal_mode = DELETE";

}  // namespace fonttool::sql
