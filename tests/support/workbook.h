#pragma once
// Reads workbook bytes the way a spreadsheet program does (Debian's python3-openpyxl), for assertions.

#include <string>

#include <nlohmann/json.hpp>

namespace tv::test {
// {"sheets":[...], "rows":[[{"value","type"}...]...], "header_styles":[...], "data_styled":bool, "widths":[...]}
nlohmann::json inspectWorkbook(const std::string& bytes);
}  // namespace tv::test
