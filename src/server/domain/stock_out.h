#pragma once
// Goods leaving without a chosen batch (picking, a count's shortage): taken from
// the SKU's batches earliest expiry first.

#include <cstdint>
#include <string_view>

#include "database/database.h"
#include "server/context.h"

namespace tv::domain {

struct StockOut {
  int64_t skuId = 0;
  int64_t qty = 0;  // above 0
  std::string_view flowType;
  int64_t taskId = 0;
  std::string_view operatorName;
  std::string_view remark;
};

// Deducts inside the caller's transaction and writes one "FIFO" flow row.
// Dated batches go before undated ones, then by expiry date and receipt order;
// expired batches are consumed first. Every refusal is a 400 whose message the
// caller answers after rolling back.
Step<void> applyStockOut(db::Tx& tx, const StockOut& out);

}  // namespace tv::domain
