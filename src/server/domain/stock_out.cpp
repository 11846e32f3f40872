/*
 * Takes a quantity of one SKU out of its batches and records it as a single flow row. The SKU and
 * the book total are checked before anything is written, then batches are reduced in order, then
 * the flow is added. A refusal during or after the deductions leaves earlier updates pending in
 * the transaction.
 */
#include "server/domain/stock_out.h"

#include <algorithm>
#include <string>

#include "server/helpers.h"

namespace tv::domain {

Step<void> applyStockOut(db::Tx& tx, const StockOut& out) {
  auto sku = tx.QueryOne("SELECT name FROM sku WHERE id=? AND is_deleted=0", {out.skuId});
  if (!sku || !*sku) return refuse(400, "商品不存在，无法扣减库存");
  const std::string name = asString((**sku)["name"]);

  // SUM over no rows is NULL; COALESCE makes it 0, so a SKU without stock is refused as short.
  auto book = tx.QueryInt("SELECT COALESCE(SUM(qty),0) FROM stock WHERE sku_id=? AND is_deleted=0", {out.skuId});
  if (!book) return refuse(400, "读取库存失败");
  if (*book < out.qty) {
    return refuse(400, format("%s 库存不足（可用 %lld 件）", name.c_str(), static_cast<long long>(*book)));
  }

  // An empty expire_date would sort before every date as text, so the CASE ranks it last.
  auto batches = tx.QueryMaps(
      "SELECT id,qty FROM stock WHERE sku_id=? AND is_deleted=0 AND qty>0 "
      "ORDER BY CASE WHEN expire_date='' THEN 1 ELSE 0 END,expire_date,id",
      {out.skuId});
  if (!batches) return refuse(400, "读取库存批次失败");

  const std::string now = db::Now();
  int64_t remaining = out.qty;
  for (const db::Row& batch : *batches) {
    if (remaining == 0) break;
    // For 12 pieces from batches of 5, 4 and 10 this takes 5, 4 and then 3.
    const int64_t taken = std::min(remaining, asInt64(batch["qty"]));
    if (!tx.Exec("UPDATE stock SET qty=qty-?,updated_at=? WHERE id=?", {taken, now, asInt64(batch["id"])})) {
      return refuse(400, "扣减库存失败");
    }
    remaining -= taken;
  }
  // Only a batch below zero makes the book total overstate what the batches hold.
  if (remaining > 0) return refuse(400, format("%s 库存不足", name.c_str()));

  // The quantity is stored negative because the goods leave.
  auto flow = tx.Exec(
      "INSERT INTO stock_flow(sku_id,type,qty,batch_no,task_id,operator,remark,created_at,updated_at) "
      "VALUES(?,?,?,'FIFO',?,?,?,?,?)",
      {out.skuId, out.flowType, -out.qty, out.taskId, out.operatorName, out.remark, now, now});
  if (!flow) return refuse(400, "记录库存流水失败");
  return {};
}

}  // namespace tv::domain
