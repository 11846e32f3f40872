#include <filesystem>
#include <fstream>

#include "support/api_fixture.h"

namespace tv::test {
namespace {

using AboutTest = ApiTest;

// The sign-in page names the folder of the first start's password file while it exists; never its contents.
TEST_F(AboutTest, NamesTheFolderOfTheInitialPasswordFileWhileItExists) {
  const std::filesystem::path dataDir = dir() / "data";
  const std::filesystem::path file = dataDir / "initial-passwords.txt";
  auto folder = [&] {
    Answer a = call("GET", "/api/about");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.raw.body.find("Secret-Pass-123"), std::string::npos);
    return a.body["data"]["initial_password_dir"];
  };

  EXPECT_EQ(folder(), "");
  std::ofstream(file) << "admin Secret-Pass-123\n";
  EXPECT_EQ(folder(), dataDir.string());
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(folder(), "") << "a folder of that name is not the file";
}

}  // namespace
}  // namespace tv::test
