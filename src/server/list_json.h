#pragma once
// Whole lists written as JSON text while the statement steps. The answer is
// byte for byte what the row maps would serialise to (members sorted by name,
// the last of repeated column names, the same numbers and escaping), without
// building a map per row.

#include <string>
#include <string_view>

#include "database/database.h"

namespace tv {

db::Result<std::string> listJson(std::string_view sql, const db::Args& args);

}  // namespace tv
