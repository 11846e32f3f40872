/*
 * Runs the same queries through the streaming list writer and through row maps dumped by the JSON
 * library, and expects identical text even for broken UTF-8, control characters and extreme
 * numbers.
 */
#include <gtest/gtest.h>

#include "server/list_json.h"
#include "support/api_fixture.h"

namespace tv::test {
namespace {

class ListJsonTest : public ApiTest {};

// The streamed list must be exactly what the row maps serialise to.
TEST_F(ListJsonTest, WritesWhatTheRowMapsWould) {
  // Untyped columns store values as bound, and their unsorted order shows whether keys come out in
  // the library's order.
  ASSERT_TRUE(db::Exec("CREATE TABLE t(b, a, c)"));
  const std::vector<db::Args> rowsIn = {
      {nullptr, 0, 0.1},
      {int64_t{-9223372036854775807LL}, 1e20, -0.0},
      {"引号\"与\\反斜杠", "\n\t\r\b\f\x01\x1f\x7f", 3.0},
      {"\xff\xfe ok", "\xed\xa0\x80 surrogate", "\xf4\x90\x80\x80 beyond"},
      {"\xc0\xaf overlong", "\xe2\x82 cut", "𝄞 中文 ✓"},
      {"", 1e308 * 10, 123456789.125},
  };
  for (const db::Args& r : rowsIn) ASSERT_TRUE(db::Exec("INSERT INTO t VALUES(?,?,?)", r));
  const std::vector<std::string> queries = {
      "SELECT * FROM t ORDER BY rowid",
      "SELECT a,b,a AS b,c AS a,c FROM t ORDER BY rowid",  // repeated names: the last one stays
      "SELECT * FROM t WHERE 0",
  };
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    auto streamed = listJson(sql, {});
    ASSERT_TRUE(streamed);
    auto maps = db::QueryMaps(sql);
    ASSERT_TRUE(maps);
    // The replace handler substitutes invalid UTF-8, where the default one would throw. Infinity
    // is dumped as null.
    EXPECT_EQ(*streamed, maps->dump(-1, ' ', false, json::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace tv::test
