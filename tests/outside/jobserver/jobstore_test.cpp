// The job database: numbering across restarts and days, the rights table,
// and files it must refuse without harming them.
#include "jobserver/jobstore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "jobserver/jobdbplace.h"
#include "jobserver_testutil.h"

namespace qz {
namespace {

class JobStoreTest : public test::TFixedEnvironment {
 protected:
  // Adds a job with only kind, program and creator set and returns the job number AddJob assigns.
  static std::string Add(TJobStore& store) {
    TJobRecord job;
    job.kind = "Request";
    job.programme = "KXVR24";
    job.creator = "ZHANGWEI";
    return store.AddJob(job);
  }
  // Runs possibly several ';'-separated statements through a separate SQLite connection. A failing
  // ASSERT here returns from Exec only, so the calling test goes on.
  void Exec(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }
};

// Each block closes its store, which acts as a restart.
TEST_F(JobStoreTest, JobNumbersStayUniqueAcrossRestartsAndDays) {
  const std::string file = dir_.File("jobs.db");
  std::string a, b, c;
  {
    TJobStore store(file);
    a = Add(store);
    b = Add(store);
  }
  // A deleted last job must not give its number out again.
  Exec(file, "DELETE FROM JOBS WHERE ID = 2");
  // The clock moves to just after midnight of the next day. The first eight digits follow the
  // clock's day, while the last six keep counting across restarts and days: 1 and 2 on the first
  // day, then 3 on the next day, even though job 2 was deleted.
  SetFixedClock(EncodeDate(2026, 3, 16) + EncodeTime(0, 0, 1, 0));
  {
    TJobStore store(file);
    c = Add(store);
    EXPECT_EQ(store.FindJob(c)->jobNo, c);
  }
  EXPECT_EQ(a, "20260315000001");
  EXPECT_EQ(b, "20260315000002");
  EXPECT_EQ(c, "20260316000003");
}

TEST_F(JobStoreTest, RightsComeFromTheMostSpecificRow) {
  const std::string file = dir_.File("jobs.db");
  { TJobStore store(file); }
  Exec(file,
       "INSERT INTO POWER VALUES ('LIXIA', '*', 'L,N,Y,YYYYYYNY,5,6', 'a', 'b', 'INV', 'A01,A02');"
       "INSERT INTO POWER VALUES ('LIXIA', 'KXVR24', 'K,Y,Y,YYYYYYYN,5,6', 'a', 'b', '', '');");
  // A row for the exact program wins over the user's '*' row, including its empty limit fields. A
  // program with no row of its own takes the user's '*' row.
  TJobStore store(file);
  TPowerRecord exact = store.Rights("LIXIA", "KXVR24");
  EXPECT_EQ(exact.fields, "K,Y,Y,YYYYYYYN,5,6");
  EXPECT_TRUE(exact.limitItems.empty());
  TPowerRecord anyProgram = store.Rights("LIXIA", "INVR05");
  EXPECT_EQ(anyProgram.fields, "L,N,Y,YYYYYYNY,5,6");
  EXPECT_EQ(anyProgram.limitPrefix, "INV");
  EXPECT_EQ(anyProgram.limitItems, (std::vector<std::string>{"A01", "A02"}));
  // A user with no rows of his own gets the row for user '*' that the new store holds, since no
  // such row was inserted by this test.
  EXPECT_EQ(store.Rights("ZHANGWEI", "KXVR24").fields, "Y,Y,Y,YYYYYYYY,Y,Y");

  Exec(file, "DELETE FROM POWER WHERE USER_ID = '*'");
  // The delete goes through another connection while the store is open, and the next Rights call
  // sees it. With no row for the user or for '*', every right is N.
  EXPECT_EQ(store.Rights("ZHANGWEI", "KXVR24").fields, "N,N,N,NNNNNNNN,N,N") << "no row, no rights";
}

TEST_F(JobStoreTest, AFileOfTheFirstLayoutIsUpgradedWithItsJobs) {
  const std::string file = dir_.File("old.db");
  // Builds a file with the first layout stamped user_version 1 and one queued job. Opening it must
  // upgrade the layout in place, keep that job, and give it the newer fields with empty values.
  Exec(file,
       "CREATE TABLE CONSAVE (NCONDITION TEXT NOT NULL, CREATOR TEXT NOT NULL, PROGRAMME TEXT NOT NULL,"
       " CREATE_DATE TEXT NOT NULL, SCONDITION TEXT NOT NULL, VCONDITION TEXT NOT NULL,"
       " PRIMARY KEY (NCONDITION, CREATOR, PROGRAMME));"
       "CREATE TABLE JOBS (ID INTEGER PRIMARY KEY AUTOINCREMENT, JOB_NO TEXT UNIQUE, KIND TEXT NOT NULL,"
       " PROGRAMME TEXT NOT NULL, COMPANY TEXT NOT NULL, CREATOR TEXT NOT NULL, DBNAME TEXT NOT NULL,"
       " MODE INTEGER NOT NULL, RUN_TIME TEXT NOT NULL, PERIODIC TEXT NOT NULL, SCHEDULE TEXT NOT NULL,"
       " COMPUTER TEXT NOT NULL, STATUS TEXT NOT NULL, MESSAGE TEXT NOT NULL, STATUS_TIME TEXT NOT NULL,"
       " CREATED TEXT NOT NULL, PARAMS TEXT NOT NULL);"
       "CREATE TABLE POWER (USER_ID TEXT NOT NULL, PROGRAMME TEXT NOT NULL, FIELDS TEXT NOT NULL,"
       " TEXT_A TEXT NOT NULL, TEXT_B TEXT NOT NULL, LIMIT_PREFIX TEXT NOT NULL, LIMIT_ITEMS TEXT NOT NULL,"
       " PRIMARY KEY (USER_ID, PROGRAMME));"
       "INSERT INTO JOBS VALUES (1, '20260314000001', 'Request', 'KXVR24', 'QZ01', 'ZHANGWEI', 'QZPHARM', 0,"
       " '2026-03-14 09:00:00', 'N', '', '', 'QUEUED', '', '2026-03-14 09:00:00', '2026-03-14 09:00:00', "
       "'[]');"
       "PRAGMA user_version = 1;");
  {
    TJobStore store(file);
    TJobRecord old = store.FindJob("20260314000001").value();
    EXPECT_EQ(old.status, "QUEUED");
    EXPECT_EQ(old.progress, 0);
    EXPECT_TRUE(old.outputs.empty());
    // The old queue is the worker's to take.
    ASSERT_TRUE(store.ClaimNextDue("2026-03-15 10:20:30", "me").has_value());
    EXPECT_TRUE(store.FinishJob("20260314000001", "me", kJobFinished, "", {"/r/a.pdf", "/r/b.html"},
                                "2026-03-15 10:20:31", ""));
    // The counter goes on after the old row, giving 2 with the current clock's day as prefix.
    EXPECT_EQ(Add(store), "20260315000002");
  }
  // The version is read through SQLite directly, showing the upgrade stamped the file as version
  // 6.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 6);
  sqlite3_finalize(st);
  sqlite3_close(db);
  TJobStore again(file);
  EXPECT_EQ(again.FindJob("20260314000001")->outputs, (std::vector<std::string>{"/r/a.pdf", "/r/b.html"}));
}

// A file that is not a database is refused, and its bytes are compared afterwards to show nothing
// was written to it. A user_version above what the store knows (99) is refused as well.
TEST_F(JobStoreTest, RefusesFilesItCannotUseAndLeavesThemAlone) {
  const std::string junk = dir_.File("notes.db");
  const std::string content(4096, 'x');
  std::ofstream(junk, std::ios::binary) << content;
  EXPECT_THROW(TJobStore{junk}, EJobStoreError);
  std::stringstream after;
  after << std::ifstream(junk, std::ios::binary).rdbuf();
  EXPECT_EQ(after.str(), content);

  const std::string newer = dir_.File("newer.db");
  Exec(newer, "PRAGMA user_version = 99");
  EXPECT_THROW(TJobStore{newer}, EJobStoreError);
}

// The file and the folders made for it are the owner's only; a place
// others could have prepared or can write is refused with the reason.
TEST_F(JobStoreTest, KeepsItsFileOwnerOnlyAndRefusesPlacesOthersControl) {
  // Opening creates the missing folders. The file must be 0600 and each folder made for it 0700;
  // masking with 0777 drops the file-type and special bits.
  const std::string made = dir_.File("state/qz/jobs.db");
  { TJobStore store(made); }
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir_.File("state/qz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(dir_.File("state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Each case prepares a path, and its why text must appear in the error message.
  struct Case {
    const char* name;
    std::function<std::string()> prepare;  // answers the database's name
    const char* why;
  };
  const Case cases[] = {
      {"file writable by others",
       [&] {
         std::string f = dir_.File("open.db");
         { TJobStore s(f); }
         // The store makes the file first, so the only thing wrong with it is its mode.
         chmod(f.c_str(), 0666);
         return f;
       },
       "writable by others"},
      {"folder writable by others",
       [&] {
         // mkdir's mode is reduced by the umask, so chmod sets 0777 exactly.
         mkdir(dir_.File("shared").c_str(), 0700);
         chmod(dir_.File("shared").c_str(), 0777);
         return dir_.File("shared/jobs.db");
       },
       "writable by others"},
      {"planted link",
       [&] {
         // The link points at a file that does not exist. That file must still be missing after
         // the loop, so the store neither followed the link nor created through it.
         symlink(dir_.File("elsewhere.db").c_str(), dir_.File("link.db").c_str());
         return dir_.File("link.db");
       },
       "symbolic link"},
  };
  for (const Case& c : cases) {
    const std::string file = c.prepare();
    try {
      TJobStore store(file);
      ADD_FAILURE() << c.name << ": opened";
    } catch (const EJobStoreError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.name << ": " << e.what();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("elsewhere.db"))) << "the link was not followed";

  // Another user's file (and folder): only root can make one here.
  if (geteuid() == 0) {
    const std::string theirs = dir_.File("theirs.db");
    { TJobStore s(theirs); }
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_THROW(TJobStore{theirs}, EJobStoreError);
    mkdir(dir_.File("their_folder").c_str(), 0700);
    ASSERT_EQ(chown(dir_.File("their_folder").c_str(), 65534, 65534), 0);
    EXPECT_THROW(TJobStore{dir_.File("their_folder/jobs.db")}, EJobStoreError);
  }
}

// A login for a name nobody has costs what a wrong password costs: the
// time of the answer must not tell which user ids exist.
TEST_F(JobStoreTest, AnUnknownUserTakesAsLongAsAWrongPassword) {
  // Set only while the store is constructed, and removed right after.
  setenv("QZ_PWHASH_OPSLIMIT", "2", 1);
  setenv("QZ_PWHASH_MEMLIMIT", "16777216", 1);
  TJobStore store(dir_.File("timing.db"));
  unsetenv("QZ_PWHASH_OPSLIMIT");
  unsetenv("QZ_PWHASH_MEMLIMIT");
  store.SetPassword("LIXIA", "right");
  // Takes the fastest of three timed attempts to cut scheduling noise. Every attempt must fail,
  // since the password is wrong.
  auto fastest = [&](const char* user) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      timespec a, b;
      clock_gettime(CLOCK_MONOTONIC, &a);
      EXPECT_FALSE(store.CheckPassword(user, "wrong"));
      clock_gettime(CLOCK_MONOTONIC, &b);
      // Seconds between the two readings, which also works when the nanoseconds wrap: from 1.900 s
      // to 2.100 s gives 1 + (100000000 − 900000000)/1e9 = 0.2 s.
      best = std::min(best, double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9);
    }
    return best;
  };
  const double known = fastest("LIXIA"), unknown = fastest("NOSUCHUSER");
  // Coarse on purpose: before, an unknown user took microseconds against milliseconds.
  EXPECT_GT(unknown, known / 3) << "known " << known << " s, unknown " << unknown << " s";
}

// One user cannot fill the store: jobs waiting and the requests stored have
// a cap per user; a retry of a stored request still gets its number.
TEST_F(JobStoreTest, EachUserHasAShareOfTheStore) {
  // Caps of 2 waiting jobs and 100 stored per user. With 60-character params, the second user's
  // first job fits and her second is refused, while the first user's 20 do not count against her
  // share.
  setenv("QZ_JOBSERVER_MAX_WAITING", "2", 1);
  setenv("QZ_JOBSERVER_MAX_STORED", "100", 1);
  TJobStore store(dir_.File("quota.db"));
  // Returns the job number, or the error text when AddJob throws; the two are told apart by
  // content, since a job number has 14 characters.
  auto add = [&](const std::string& user, size_t bytes, const std::string& key = {}) {
    TJobRecord job;
    job.kind = "Request";
    job.programme = "KXVR24";
    job.creator = user;
    job.status = kJobQueued;
    job.params = std::string(bytes, 'x');
    job.requestKey = key;
    try {
      return store.AddJob(job);
    } catch (const EJobStoreError& e) {
      return std::string(e.what());
    }
  };
  const std::string first = add("ZHANGWEI", 10, "k1");
  EXPECT_EQ(first.size(), 14u) << first;
  EXPECT_EQ(add("ZHANGWEI", 10).size(), 14u);
  EXPECT_NE(add("ZHANGWEI", 10).find("jobs waiting, the most allowed"), std::string::npos);
  // A request key already stored returns its first number, even though the waiting cap is reached.
  EXPECT_EQ(add("ZHANGWEI", 10, "k1"), first) << "a retry";
  EXPECT_EQ(add("LIXIA", 60).size(), 14u) << "another user's share";
  EXPECT_NE(add("LIXIA", 60).find("at most 100 are kept"), std::string::npos);
  unsetenv("QZ_JOBSERVER_MAX_WAITING");
  unsetenv("QZ_JOBSERVER_MAX_STORED");
}

TEST_F(JobStoreTest, TheDefaultPlaceIsTheUsersStateFolder) {
  // A later setenv may overwrite the string getenv returned, so the value is copied into saved
  // first.
  const char* keepState = std::getenv("XDG_STATE_HOME");
  const std::string saved = keepState ? keepState : "";
  setenv("XDG_STATE_HOME", "/srv/state", 1);
  EXPECT_EQ(StateFolderDatabase(), "/srv/state/qz_jobserver/jobs.db");
  // A relative XDG_STATE_HOME is ignored, and the path falls back to the home folder's
  // .local/state.
  setenv("XDG_STATE_HOME", "relative/ignored", 1);
  EXPECT_EQ(StateFolderDatabase(), std::string(std::getenv("HOME")) + "/.local/state/qz_jobserver/jobs.db");
  // No home either: no place at all, rather than one under the root.
  const std::string home = std::getenv("HOME");
  // With HOME unset or relative, the result is an empty string, not a path.
  unsetenv("HOME");
  EXPECT_EQ(StateFolderDatabase(), "");
  setenv("HOME", "relative", 1);
  EXPECT_EQ(StateFolderDatabase(), "");
  setenv("HOME", home.c_str(), 1);
  if (keepState)
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

// The connections this process holds to the file: one descriptor each.
int ConnectionsTo(const std::string& file) {
  // canonical resolves links so the path compares equal to the targets of the /proc/self/fd
  // entries. Entries whose target cannot be read give an empty path and are not counted.
  const std::filesystem::path target = std::filesystem::canonical(file);
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == target) ++n;
  }
  return n;
}

TEST_F(JobStoreTest, AStoreThatIsOnlyReadOpensItsFileOnce) {
  const std::string file = dir_.File("jobs.db");
  {
    TJobStore made(file);
    Add(made);
  }
  struct {
    int readers;     // the settings' reading connections
    int afterReads;  // connections once the store was opened and read
    int afterWrite;  // and once it was written
  } const cases[] = {{4, 1, 2}, {0, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("reading connections: " + std::to_string(c.readers));
    TJobStoreSettings settings;
    settings.readConnections = c.readers;
    TJobStore store(file, settings);
    EXPECT_TRUE(store.Schemes("ZHANGWEI", "KXVR24").empty());
    EXPECT_EQ(store.Rights("ZHANGWEI", "KXVR24").fields, "Y,Y,Y,YYYYYYYY,Y,Y");
    EXPECT_FALSE(store.Jobs().empty());
    EXPECT_EQ(ConnectionsTo(file), c.afterReads) << "the reads use the connection that read the layout";
    const std::string no = Add(store);
    EXPECT_EQ(ConnectionsTo(file), c.afterWrite);
    // The job must be found right after Add, even when reads and writes use different connections.
    EXPECT_TRUE(store.FindJob(no)) << "a read sees the write";
    EXPECT_EQ(store.InsertScheme({"s1", "ZHANGWEI", "KXVR24", "20260315", "a", "b"}, false), "");
    EXPECT_EQ(store.Schemes("ZHANGWEI", "KXVR24").size(), 1u);
    EXPECT_EQ(store.DeleteScheme({"s1", "ZHANGWEI", "KXVR24"}), "");
  }
}

// The database and its -wal and -shm side files are removed under an open store. The next write
// must fail with an error naming the file, and must not create a new empty store in its place.
TEST_F(JobStoreTest, AFirstWriteAfterTheFileWentMakesNoNewFile) {
  const std::string file = dir_.File("jobs.db");
  TJobStore store(file);
  EXPECT_TRUE(store.Jobs().empty());
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(file + end);
  try {
    Add(store);
    ADD_FAILURE() << "the job was taken by a store whose file is gone";
  } catch (const EJobStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot use job database " + file), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(file)) << "no empty store made in its place";
}

}  // namespace
}  // namespace qz
