/*
 * Adds one posting of lent and returned crates to a store's ledger row for the month, or inserts
 * the row when there is none. The read comes first and chooses the branch. Both branches work out
 * the difference and status from the resulting totals, so these stay in step with lent and
 * returned.
 */
#include "server/domain/crates.h"

namespace tv::domain {
namespace {

// Exactly 5 outstanding is still normal; 6 is chased.
std::string_view crateStatus(int64_t diff) { return diff > kCrateChaseAbove ? "催还" : "正常"; }

}  // namespace

Step<int64_t> postCrates(db::Tx& tx, const CratePosting& posting, std::string_view failMessage) {
  const auto failed = [&] { return refuse(500, failMessage); };
  auto newest = tx.QueryOne(
      "SELECT id,lent,returned,deposit FROM crate WHERE store_id=? AND month=? AND is_deleted=0 "
      "ORDER BY id DESC LIMIT 1",
      {posting.storeId, posting.month});
  // Two layers are tested: here a failed read, below an empty result, which starts the row.
  if (!newest) return failed();
  const std::string now = db::Now();

  if (!*newest) {
    const int64_t diff = posting.lent - posting.returned;
    // Without a rate the new row starts with a deposit of 0.
    const double deposit = static_cast<double>(posting.lent) * posting.depositPerCrate.value_or(0);
    auto inserted = tx.Exec(
        "INSERT INTO crate(store_id,month,lent,returned,diff,deposit,status,created_at,updated_at) "
        "VALUES(?,?,?,?,?,?,?,?,?)",
        {posting.storeId, posting.month, posting.lent, posting.returned, diff, deposit, crateStatus(diff), now, now});
    if (!inserted) return failed();
    return diff;
  }

  const db::Row& row = **newest;
  const int64_t lent = row["lent"].get<int64_t>() + posting.lent;
  const int64_t returned = row["returned"].get<int64_t>() + posting.returned;
  const int64_t diff = lent - returned;
  // The rate applies to the month's whole lent total and replaces the stored deposit: 10 lent
  // before plus 5 now at 20 each gives 300.
  const double deposit =
      posting.depositPerCrate ? static_cast<double>(lent) * *posting.depositPerCrate : row["deposit"].get<double>();
  auto updated = tx.Exec("UPDATE crate SET lent=?,returned=?,diff=?,deposit=?,status=?,updated_at=? WHERE id=?",
                         {lent, returned, diff, deposit, crateStatus(diff), now, row["id"].get<int64_t>()});
  if (!updated) return failed();
  return diff;
}

}  // namespace tv::domain
