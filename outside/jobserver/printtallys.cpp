// PrintTallyS.so: the job server as an in-process automation object, created
// by its ProgID through the class factory. Every object of this process
// shares one store per database file.
#include "jobserver/dmprinttally.h"
#include "jobserver/jobserverdaemon.h"

extern "C" __attribute__((visibility("default"))) qz::IDispatchObj* CreatePrintTallyS() {
  // The database is named at each creation, so a changed QZ_JOBSERVER_DB is seen.
  return new qz::TdmPrintTally(qz::TJobStore::Shared(qz::DefaultJobServerDb()));
}

namespace {
const qz::TClassFactoryEntry kClasses[] = {{"PrintTallyS.dmPrintTally", &CreatePrintTallyS}};
}  // namespace

QZ_CLASS_LIBRARY const qz::TClassLibraryDescriptor QzClassLibrary = {qz::kClassLibraryMagic,
                                                                     qz::kClassLibraryAbi, 1, kClasses};
