#pragma once
// Shared by the master-data register tests: a table of create or edit cases,
// each checked for its answer and for the row it wrote (or did not write).

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/api_fixture.h"
#include "support/workbook.h"

namespace tv::test {

struct WriteCase {
  std::string label;
  json body;            // sent as is; a string is sent as raw text
  int status;           // 200, or the refusal's status
  std::string message;  // the refusal's message (ignored on success)
  json stored;          // columns expected on the written row (success only)
};

class RegisterTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    admin_ = adminToken();
    logMark_ = scalar("SELECT COALESCE(MAX(id),0) FROM sys_log");
  }

  Answer send(const std::string& method, const std::string& target, const json& body) {
    return body.is_string() ? call(method, target, body.get<std::string>(), admin_)
                            : call(method, target, body, admin_);
  }

  // POST `path` when `id` is 0, else PUT `path`/`id`. A refusal writes nothing;
  // a success writes the expected columns to the newest row (create) or the row `id` (edit).
  void checkWrites(const std::string& path, const std::string& table, int64_t id, const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(c.label);
      const std::string before = rows("SELECT * FROM " + table).dump();
      Answer a = send(id == 0 ? "POST" : "PUT", id == 0 ? path : path + "/" + std::to_string(id), c.body);
      ASSERT_EQ(a.status, c.status) << a.raw.body;
      if (c.status != 200) {
        EXPECT_EQ(a.body["code"], 1);
        EXPECT_EQ(a.body["message"], c.message);
        EXPECT_EQ(rows("SELECT * FROM " + table).dump(), before);
        continue;
      }
      json row = id == 0 ? rows("SELECT * FROM " + table + " ORDER BY id DESC LIMIT 1")[0]
                         : rows("SELECT * FROM " + table + " WHERE id=?", {id})[0];
      for (const auto& [column, value] : c.stored.items()) EXPECT_EQ(row[column], value) << column;
    }
  }

  // Lets a seeded role read a register, so its data scope can be seen.
  void grant(const std::string& role, const json& permissions) {
    ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions=? WHERE code=?", {permissions.dump(), role}));
  }

  // The workbook of an export: checks the download headers and returns what a spreadsheet program reads.
  json download(const std::string& target, const std::string& fileName, const std::string& token) {
    Answer a = call("GET", target, std::string(), token);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.raw.header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(a.raw.header("Content-Disposition"), "attachment; filename=\"" + fileName + ".xlsx\"");
    json book = inspectWorkbook(a.raw.body);
    EXPECT_EQ(book["sheets"], json::array({"数据"}));
    return book;
  }

  // The values of one workbook row.
  static json values(const json& book, size_t row) {
    json out = json::array();
    for (const json& cell : book["rows"][row]) out.push_back(cell["value"]);
    return out;
  }

  // The first data row whose first cell is `key`; null when there is none.
  static json rowStartingWith(const json& book, const std::string& key) {
    for (size_t r = 1; r < book["rows"].size(); ++r) {
      if (book["rows"][r][0]["value"] == key) return values(book, r);
    }
    return nullptr;
  }

  // The operation-log entries of a module written by this test, oldest first, as [action, target, before, after].
  json logOf(const std::string& module) const {
    json out = json::array();
    for (const json& r :
         rows("SELECT action,target,before_val,after_val FROM sys_log WHERE module=? AND id>? ORDER BY id",
              {module, logMark_})) {
      out.push_back({r["action"], r["target"], r["before_val"], r["after_val"]});
    }
    return out;
  }

  // "<prefix>-<today as eight digits>-<n>" for the next number after the rows already using the prefix.
  static std::string nextNo(const std::string& prefix, const std::string& table, const std::string& column) {
    const int64_t earlier = scalar("SELECT COUNT(1) FROM " + table + " WHERE " + column + " LIKE ?", {prefix + "%"});
    std::string date = db::Today();
    std::erase(date, '-');
    char seq[32];
    std::snprintf(seq, sizeof seq, "%04lld", static_cast<long long>(earlier + 1));
    return prefix + "-" + date + "-" + seq;
  }

  std::string admin_;
  int64_t logMark_ = 0;
};

}  // namespace tv::test
