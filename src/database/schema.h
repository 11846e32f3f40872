#pragma once

namespace tv::db {
// The whole schema: every table and index, each statement conditional, so it
// runs at every open and changes nothing on an existing file.
extern const char* const kSchemaSql;
}  // namespace tv::db
