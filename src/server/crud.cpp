/*
 * Builds the SQL text shared by the registers from a record's column names, and carries out the
 * plain soft delete. Table and column names are joined into the text, while values travel as
 * arguments.
 */
#include "server/crud.h"

#include "server/export.h"

namespace tv::crud {

// The names line_no and name give "(line_no,name,created_at,updated_at) VALUES(?,?,?,?)"; the
// timestamps close the trailing commas, even for an empty list.
std::string Columns::insertSql(std::string_view table) const {
  std::string cols, marks;
  for (const std::string& n : names_) {
    cols += n + ",";
    marks += "?,";
  }
  return "INSERT INTO " + std::string(table) + "(" + cols + "created_at,updated_at) VALUES(" + marks + "?,?)";
}

std::string Columns::updateSql(std::string_view table) const {
  std::string sets;
  for (const std::string& n : names_) sets += n + "=?,";
  return "UPDATE " + std::string(table) + " SET " + sets + "updated_at=? WHERE id=? AND is_deleted=0";
}

std::string softDeleteSql(std::string_view table) {
  return "UPDATE " + std::string(table) + " SET is_deleted=1,updated_at=? WHERE id=? AND is_deleted=0";
}

void deleteRecord(Context& ctx, const Register& reg, std::string_view failMessage) {
  if (!db::Exec(softDeleteSql(reg.table), {db::Now(), ctx.paramId("id")})) {
    ctx.fail(500, failMessage);
    return;
  }
  // The log takes the path text as sent, while the statement used the parsed number.
  logAction(ctx.req, reg.module, "删除", ctx.param("id"), "", "已删除");
  answerDeleted(ctx);
}

}  // namespace tv::crud
