// libqzrt.so: the shared runtime. The parts live in the sub-folders; this
// unit only gives the library its version stamp.
extern "C" const char* qzrt_version() {
  return "1.0";
}
