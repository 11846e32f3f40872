/*
 * Turns workbook bytes into JSON for assertions by saving them to a temporary file, running a
 * Python script on it and parsing what the script prints. A pipe that cannot be opened, a non-zero
 * exit status and unparsable output each fail the calling test.
 */
#include "support/workbook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/api_fixture.h"

namespace tv::test {

nlohmann::json inspectWorkbook(const std::string& bytes) {
  TempDir dir;
  const std::string file = (dir.path() / "book.xlsx").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string command = std::string("/usr/bin/python3 ") + TV_SOURCE_DIR + "/tests/support/inspect_xlsx.py " + file;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return nullptr;
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  auto parsed = nlohmann::json::parse(out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << out;
  return parsed;
}

}  // namespace tv::test
