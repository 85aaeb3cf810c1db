// JobSpoolC.so: the job-queue manager's report designer, created by its
// ProgID "JobSpoolC.Class1" through the class factory.
#include "jobspool/jobspool.h"

extern "C" __attribute__((visibility("default"))) qz::IDispatchObj* CreateJobSpoolC() {
  return new qz::TJobSpool();
}

namespace {
const qz::TClassFactoryEntry kClasses[] = {{"JobSpoolC.Class1", &CreateJobSpoolC}};
}  // namespace

QZ_CLASS_LIBRARY const qz::TClassLibraryDescriptor QzClassLibrary = {qz::kClassLibraryMagic,
                                                                     qz::kClassLibraryAbi, 1, kClasses};
