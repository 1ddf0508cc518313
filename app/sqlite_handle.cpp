#include "app/sqlite_handle.h"

#include <sqlite3.h>

namespace ranq {

void SqliteCloser::operator()(sqlite3* db) const noexcept {
    // Every statement is finalized before its connection goes (they are members declared after it), so
    // the close never fails for a statement left open.
    sqlite3_close_v2(db);
}

void SqliteFinalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

} // namespace ranq
