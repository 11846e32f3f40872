#pragma once
// The monthly crate ledger of a store, posted by sign-offs and by returns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/database.h"
#include "server/context.h"

namespace tv::domain {

// More crates outstanding than this and the store is chased for them.
inline constexpr int64_t kCrateChaseAbove = 5;

struct CratePosting {
  int64_t storeId = 0;
  std::string month;  // "YYYY-MM"
  int64_t lent = 0;
  int64_t returned = 0;
  // A sign-off charges the deposit on every crate lent in the month; a return
  // (no value) leaves the deposit as it was.
  std::optional<double> depositPerCrate;
};

// Adds the crates to the newest ledger row of the store and month, or starts
// that row. Read and write share the caller's transaction, so simultaneous
// postings all add up on one row. Answers the outstanding difference after
// the posting; a failed read or write refuses with 500 `failMessage`.
Step<int64_t> postCrates(db::Tx& tx, const CratePosting& posting, std::string_view failMessage);

}  // namespace tv::domain
