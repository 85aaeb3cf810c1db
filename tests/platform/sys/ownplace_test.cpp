// The places a program writes into on its own: made owner-only, and refused
// when another user owns or may change them or planted a link on the way.
#include "platform/sys/ownplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
// Files and folders are handed to this user only when running as root; those cases are skipped
// otherwise.
constexpr uid_t kOtherUser = 65534;  // nobody

// lstat reports a link itself rather than its target; the mask keeps the permission, setuid,
// setgid and sticky bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(OwnPlaceTest, MissingFoldersAreMadeForTheOwnerOnly) {
  test::TempDir dir;
  const std::string place = dir.Path() + "/state/app/reports";
  // A missing folder is made at every level, each with mode 0700, and a trailing slash is
  // accepted; "" means success.
  EXPECT_EQ(PrepareOwnFolder(place + "/"), "");
  EXPECT_EQ(ModeOf(dir.Path() + "/state"), 0700u);
  EXPECT_EQ(ModeOf(place), 0700u);
  // Again: it is there and ours.
  EXPECT_EQ(PrepareOwnFolder(place), "");
}

TEST(OwnPlaceTest, SharedOrForeignPlacesAreRefused) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& base)> plant;  // answers the folder to prepare
    const char* reason;                                         // part of the refusal, "" when accepted
    bool needsRoot;
  };
  // A sticky shared folder is accepted on the way but refused as the place itself; a
  // group-writable parent is refused; a link is judged by its own owner, even when it points to
  // our folder.
  const Case cases[] = {
      {"a folder anyone may write",
       [](const std::string& b) {
         fs::create_directory(b + "/open");
         ::chmod((b + "/open").c_str(), 0777);
         return b + "/open";
       },
       "writable by others", false},
      {"a sticky shared folder on the way (as /tmp)",
       [](const std::string& b) {
         fs::create_directory(b + "/tmp");
         ::chmod((b + "/tmp").c_str(), 01777);
         return b + "/tmp/mine";
       },
       "", false},
      {"the place itself sticky and shared",
       [](const std::string& b) {
         fs::create_directory(b + "/tmp");
         ::chmod((b + "/tmp").c_str(), 01777);
         return b + "/tmp";
       },
       "writable by others", false},
      {"a group-writable folder on the way",
       [](const std::string& b) {
         fs::create_directory(b + "/grp");
         ::chmod((b + "/grp").c_str(), 0775);
         return b + "/grp/mine";
       },
       "writable by others", false},
      {"our own link on the way",
       [](const std::string& b) {
         fs::create_directory(b + "/real");
         fs::create_directory_symlink(b + "/real", b + "/link");
         return b + "/link/mine";
       },
       "", false},
      {"a folder another user made",
       [](const std::string& b) {
         fs::create_directory(b + "/theirs");
         (void)::chown((b + "/theirs").c_str(), kOtherUser, kOtherUser);
         ::chmod((b + "/theirs").c_str(), 0700);
         return b + "/theirs";
       },
       "belongs to another user", true},
      {"another user's link, even to our own folder",
       [](const std::string& b) {
         fs::create_directory(b + "/real");
         fs::create_directory_symlink(b + "/real", b + "/planted");
         (void)::lchown((b + "/planted").c_str(), kOtherUser, kOtherUser);
         return b + "/planted";
       },
       "is a link made by another user", true},
  };
  for (const Case& c : cases) {
    // Handing a file to another user needs root, so these cases run only then.
    if (c.needsRoot && ::geteuid() != 0) continue;
    // Each case gets a fresh folder, so names like "real" and "tmp" do not collide between cases.
    test::TempDir dir;
    const std::string place = c.plant(dir.Path());
    const std::string why = PrepareOwnFolder(place);
    if (*c.reason)
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    else
      EXPECT_EQ(why, "") << c.what;
  }
}

TEST(OwnPlaceTest, FilesAreOpenedWithoutLinksAndKeptFromOthers) {
  test::TempDir dir;
  std::string why;
  const std::string mine = dir.Path() + "/runs.db";
  int fd = OpenOwnFile(mine, O_RDWR | O_CREAT, why);
  ASSERT_GE(fd, 0) << why;
  ::close(fd);
  // A new file is made with mode 0600.
  EXPECT_EQ(ModeOf(mine), 0600u);

  // Readable by others: ours, so it is made ours only.
  ::chmod(mine.c_str(), 0644);
  // Being readable by others is tightened back to 0600, but being writable by others is refused.
  fd = OpenOwnFile(mine, O_RDWR, why);
  ASSERT_GE(fd, 0) << why;
  ::close(fd);
  EXPECT_EQ(ModeOf(mine), 0600u);

  ::chmod(mine.c_str(), 0666);
  EXPECT_LT(OpenOwnFile(mine, O_RDWR, why), 0);
  EXPECT_NE(why.find("writable by others"), std::string::npos) << why;

  const std::string target = dir.Write("target", "root only");
  fs::create_symlink(target, dir.Path() + "/link.db");
  // A symbolic link is refused even with O_CREAT, which would otherwise write through to its
  // target.
  EXPECT_LT(OpenOwnFile(dir.Path() + "/link.db", O_RDWR | O_CREAT, why), 0);
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;

  if (::geteuid() == 0) {
    const std::string theirs = dir.Write("theirs.db", "");
    ::chmod(theirs.c_str(), 0600);
    ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_LT(OpenOwnFile(theirs, O_RDWR, why), 0);
    EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
  }
}

TEST(OwnPlaceTest, StatePathFollowsTheXdgSetting) {
  const char* old = std::getenv("XDG_STATE_HOME");
  // A copy is taken, because a later setenv may free the text that getenv returned.
  const std::string saved = old ? old : "";
  setenv("XDG_STATE_HOME", "/srv/state/", 1);
  // The trailing slash is not doubled in the joined path.
  EXPECT_EQ(UserStatePath("qz_reports"), "/srv/state/qz_reports");
  setenv("XDG_STATE_HOME", "relative", 1);  // ignored, as the convention says
  EXPECT_EQ(UserStatePath("x"), std::string(std::getenv("HOME")) + "/.local/state/x");
  if (old)
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace qz
