#pragma once
// The shape of every master-data change, written once:
//   bind the body → normalize → validate → write (one statement or one transaction) → log → answer.
//
// A request record names its members once, with the names of its table's
// columns, so the same list binds the body and writes the row:
//
//   struct lineReq {
//     std::string line_no, name;
//     double mileage = 0;
//     template <typename V> void fields(V& v) { v("line_no", line_no)("name", name)("mileage", mileage); }
//     void normalize();                   // optional: trims and fills defaults
//     std::string validate() const;       // optional: the first refusal; empty when acceptable
//     void prepareInsert(db::Tx& tx);     // optional: creation defaults, generated numbers
//     std::string logTarget() const;      // operation-log target and after-value
//     std::string logAfter() const;
//   };
//
// Any failed write answers the register's save message (a duplicate number is
// the unique column refusing the row, deleted rows included).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "server/context.h"
#include "server/export.h"
#include "server/helpers.h"

namespace tv::crud {


// The fixed texts of one register.
struct Register {
  std::string_view table;       // fixed program text, never input
  std::string_view module;      // operation-log module
  std::string_view saveFailed;  // 400 for any failed insert or update
  std::string_view missing;     // 404 for an edit of a row that is not live
};

// Fills a text the body left empty.
inline void orDefault(std::string& value, std::string_view fallback) {
  if (value.empty()) value = fallback;
}

inline void answerSaved(Context& ctx) { ctx.ok(json{{"message", "已保存"}}); }
inline void answerDeleted(Context& ctx) { ctx.ok(json{{"message", "已删除"}}); }

// The columns of a record and their values, in the order the record names them.
class Columns {
 public:
  template <typename T>
  Columns& operator()(std::string_view name, const T& value) {
    names_.emplace_back(name);
    values_.emplace_back(value);
    return *this;
  }

  // INSERT of every column plus both timestamps (arguments: the values, created_at, updated_at).
  std::string insertSql(std::string_view table) const;
  // UPDATE of every column and updated_at on one live row (arguments: the values, updated_at, id).
  std::string updateSql(std::string_view table) const;
  db::Args& values() { return values_; }

 private:
  std::vector<std::string> names_;
  db::Args values_;
};

template <typename R>
Columns columnsOf(R& record) {
  Columns c;
  record.fields(c);
  return c;
}

// Marks one live row deleted; arguments: updated_at, id. A row that is gone changes nothing.
std::string softDeleteSql(std::string_view table);

// Creates a row from the body, logs "新增" and returns its id; answers the failure itself.
// Numbers are drawn inside the transaction, so two creations cannot draw the same one.
template <typename R>
std::optional<int64_t> createRecord(Context& ctx, const Register& reg) {
  R record;
  if (!readRecord(ctx, record)) return std::nullopt;
  auto id = inTransaction(reg.saveFailed, [&](db::Tx& tx) -> Step<int64_t> {
    if constexpr (requires { record.prepareInsert(tx); }) record.prepareInsert(tx);
    Columns c = columnsOf(record);
    const std::string now = db::Now();
    c.values().emplace_back(now);
    c.values().emplace_back(now);
    auto done = tx.Exec(c.insertSql(reg.table), c.values());
    if (!done) return refuse(400, reg.saveFailed);
    return done->lastInsertId;
  });
  if (!id) {
    ctx.fail(id.error());
    return std::nullopt;
  }
  logAction(ctx.req, reg.module, "新增", record.logTarget(), "", record.logAfter());
  return *id;
}

// Writes every member of the body to the live row of the path id and logs "编辑";
// answers the failure itself. One statement, so no transaction is needed.
template <typename R>
bool updateRecord(Context& ctx, const Register& reg) {
  R record;
  if (!readRecord(ctx, record)) return false;
  Columns c = columnsOf(record);
  c.values().emplace_back(db::Now());
  c.values().emplace_back(ctx.paramId("id"));
  auto done = db::Exec(c.updateSql(reg.table), c.values());
  if (!done) {
    ctx.fail(400, reg.saveFailed);
    return false;
  }
  // Answering "saved" for a row that is gone would drop the user's edit silently.
  if (done->changes == 0) {
    ctx.fail(404, reg.missing);
    return false;
  }
  logAction(ctx.req, reg.module, "编辑", record.logTarget(), "", record.logAfter());
  return true;
}

// The delete of a register that nothing blocks and that does not test existence:
// logs "删除" with the path id and answers "已删除", or 500 `failMessage`.
void deleteRecord(Context& ctx, const Register& reg, std::string_view failMessage);

}  // namespace tv::crud
