// The bare query the log's search is held against: one FTS5 table holding the
// same messages, opened, queried for argv[2] in order of time, and each match
// printed as a line, as a process of its own.
//
// Usage: bare_fts_search <database> <query>

#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* query = nullptr;
  const char* sql =
      "SELECT perch, id, from_id, body, created_at, delivered FROM messages WHERE messages MATCH ?1 "
      "ORDER BY created_at, perch, id";
  if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) != SQLITE_OK) return 1;
  sqlite3_bind_text(query, 1, argv[2], -1, SQLITE_STATIC);
  while (sqlite3_step(query) == SQLITE_ROW) {
    std::printf("{\"perch\":\"%s\",\"id\":%lld,\"from\":\"%s\",\"body\":\"%s\",\"created_at\":%lld,\"delivered\":%s}\n",
                reinterpret_cast<const char*>(sqlite3_column_text(query, 0)), sqlite3_column_int64(query, 1),
                reinterpret_cast<const char*>(sqlite3_column_text(query, 2)),
                reinterpret_cast<const char*>(sqlite3_column_text(query, 3)), sqlite3_column_int64(query, 4),
                sqlite3_column_int(query, 5) != 0 ? "true" : "false");
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return 0;
}
