// Owning handles of SQLite's connection and prepared-statement objects.
#pragma once

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace ranq {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept;
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
};

using SqliteConnection = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

} // namespace ranq
