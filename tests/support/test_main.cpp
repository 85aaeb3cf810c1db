// Common main of every test executable.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

// Each test process keeps its state and caches in a folder of its own, so
// no test reads or writes the user's folders or another test's.
std::string PrivateUserFolders() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qz_test_user_XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  setenv("XDG_STATE_HOME", (pattern + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (pattern + "/cache").c_str(), 1);
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folders = PrivateUserFolders();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  if (!folders.empty()) std::filesystem::remove_all(folders, ec);
  return result;
}
