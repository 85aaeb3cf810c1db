// PrintTallyS.so: the job server as an in-process automation object, created
// by its ProgID through the class factory. Every object of this process
// shares one store and one worker per database; the worker runs jobs when a
// client asks ("RunDueJobs"), on the client's thread.
//
// The store of a place stays open for the life of the process, so a later
// object (the next form) does not open the file again. A file store is
// checked at every creation as it was at its opening (the place and its
// rights), and a file that was removed or replaced meanwhile is opened anew:
// nothing is written to a file that is no longer there.
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "jobserver/dmprinttally.h"
#include "jobserver/jobdbplace.h"
#include "jobserver/jobserverdaemon.h"

namespace {

struct TKeptStore {
  std::shared_ptr<qz::TJobStore> store;
  std::shared_ptr<qz::TJobWorker> worker;  // made by the first object
  dev_t device = 0;
  ino_t inode = 0;
};

struct TKept {
  std::mutex lock;  // held while a store opens
  std::map<std::string, TKeptStore> places;
};

// Never destroyed: a warm-up thread may still use it while the process ends.
TKept& Kept() {
  static TKept* kept = new TKept;
  return *kept;
}

bool Identify(const std::string& file, dev_t& device, ino_t& inode) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

// Under Kept().lock: the open store of the place, opened when missing or
// when its file is not the one opened before. Raises what opening raises.
TKeptStore& KeptStore(const std::string& where) {
  TKeptStore& kept = Kept().places[where];
  if (kept.store && kept.store->IsFile()) {
    dev_t device = 0;
    ino_t inode = 0;
    bool same = false;
    try {
      qz::PrepareDatabaseFile(where);  // the checks of an opening, every time
      same = Identify(where, device, inode) && device == kept.device && inode == kept.inode;
    } catch (const qz::EJobStoreError&) {
    }
    if (!same) kept = TKeptStore{};  // opened again below, which reports what is wrong
  }
  if (!kept.store) {
    auto store = std::make_shared<qz::TJobStore>(where);
    if (store->IsFile() && !Identify(where, kept.device, kept.inode))
      throw qz::EJobStoreError("cannot use job database " + where + ": it is gone");
    kept.store = std::move(store);
  }
  return kept;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) qz::IDispatchObj* CreatePrintTallyS() {
  // The database is named at each creation, so a changed QZ_JOBSERVER_DB is seen.
  const std::string where = qz::DefaultJobServerDb();
  if (where.empty()) throw qz::EJobStoreError(qz::kNoJobDatabasePlace);
  TKept& k = Kept();
  std::lock_guard<std::mutex> lock(k.lock);  // also waits for a warm-up of the store
  TKeptStore& kept = KeptStore(where);
  if (!kept.worker) kept.worker = qz::SharedJobWorker(kept.store);
  return new qz::TdmPrintTally(kept.store, kept.worker);
}

// Opens the store the first object will use, ahead of it: its one
// connection, with the layout read, waits in the reading pool for the first
// read. A file only (a database server is not reached before a client asks),
// and no worker (its recovery of interrupted runs belongs to the first
// object). Failures are left for that object to meet and report.
extern "C" __attribute__((visibility("default"))) void QzClassLibraryWarmUp() {
  const std::string where = qz::DefaultJobServerDb();
  if (where.empty()) return;
  if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0) return;
  TKept& k = Kept();
  std::lock_guard<std::mutex> lock(k.lock);
  try {
    KeptStore(where);
  } catch (...) {
    k.places.erase(where);
  }
}

namespace {
const qz::TClassFactoryEntry kClasses[] = {{"PrintTallyS.dmPrintTally", &CreatePrintTallyS}};
}  // namespace

QZ_CLASS_LIBRARY const qz::TClassLibraryDescriptor QzClassLibrary = {qz::kClassLibraryMagic,
                                                                     qz::kClassLibraryAbi, 1, kClasses};
