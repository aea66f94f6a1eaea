// SPDX-License-Identifier: GPL-3.0-or-later
// Which value names a document's row.  The notes window states the same
// rule in Python (store/keys.py, key_column); both are checked against one
// table of cases, tests/shared/row_keys.tsv.
#pragma once

namespace fonttool {

enum class RowKey {
  kRowid,  // the rowid: one row, whatever the docID holds
  kDocId,  // the docID value: the only name a row has
};

// `is_view` and `without_rowid` as pragma_table_list reports DocObj (type
// "view", wr).
//  1. A table with rowids (a virtual table too): the rowid, which names one
//     row even where docIDs are NULL or shared.
//  2. A WITHOUT ROWID table has no rowid: the docID (its primary key).
//  3. A view reads rowid as NULL, which names nothing: the docID.
constexpr RowKey ChooseRowKey(bool is_view, bool without_rowid) {
  return is_view || without_rowid ? RowKey::kDocId : RowKey::kRowid;
}

}  // namespace fonttool
