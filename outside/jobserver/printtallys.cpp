// PrintTallyS.so: the job server as an in-process automation object, created
// by its ProgID through the class factory. Every object of this process
// shares one store and one worker per database file; the worker runs jobs
// when a client asks ("RunDueJobs"), on the client's thread.
#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"

extern "C" __attribute__((visibility("default"))) qz::IDispatchObj* CreatePrintTallyS() {
  // The database is named at each creation, so a changed QZ_JOBSERVER_DB is seen.
  std::shared_ptr<qz::TJobStore> store = qz::TJobStore::Shared(qz::DefaultJobServerDb());
  return new qz::TdmPrintTally(store, qz::SharedJobWorker(store));
}

namespace {
const qz::TClassFactoryEntry kClasses[] = {{"PrintTallyS.dmPrintTally", &CreatePrintTallyS}};
}  // namespace

QZ_CLASS_LIBRARY const qz::TClassLibraryDescriptor QzClassLibrary = {qz::kClassLibraryMagic,
                                                                     qz::kClassLibraryAbi, 1, kClasses};
