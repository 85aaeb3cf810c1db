// A download library that records its calls: CompareFileToDown always asks
// for a download, QZDownLoadFileEx succeeds from a chosen call on, and
// UnZipFilesOrDir is missing.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// Each download call is kept as one string of its arguments joined by "|", for the tests to read
// back through FakeCallCount and FakeCall.
std::vector<std::string> g_calls;
int g_succeedFrom = 0;  // 0: never
}  // namespace

#define QZ_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Clears the record and sets the call number from which downloads succeed.
QZ_FAKE_EXPORT void FakeReset(int succeedFrom) {
  g_calls.clear();
  g_succeedFrom = succeedFrom;
}
QZ_FAKE_EXPORT int FakeCallCount() {
  return int(g_calls.size());
}
// An index outside the record yields "" rather than failing.
QZ_FAKE_EXPORT const char* FakeCall(int i) {
  return i >= 0 && i < int(g_calls.size()) ? g_calls[size_t(i)].c_str() : "";
}

QZ_FAKE_EXPORT bool CompareFileToDown(const char*, const char*) {
  return true;
}

QZ_FAKE_EXPORT bool QZDownLoadFileEx(int32_t mode, const char* reserved, const char* product,
                                     const char* timeout, const char* remote, const char* local,
                                     int32_t* size, char* errorText, int32_t* status, int32_t flag) {
  // Pointer arguments are recorded only as "p" or "null".
  g_calls.push_back(std::to_string(mode) + "|" + reserved + "|" + product + "|" + timeout + "|" + remote +
                    "|" + local + "|" + (size ? "p" : "null") + "|" + (status ? "p" : "null") + "|" +
                    std::to_string(flag));
  // With FakeReset(3), calls 1 and 2 fail with "server busy (call n)" and every call from the
  // third on succeeds.
  if (g_succeedFrom > 0 && int(g_calls.size()) >= g_succeedFrom) return true;
  // The caller's errorText must hold at least 256 bytes.
  std::snprintf(errorText, 256, "server busy (call %d)", int(g_calls.size()));
  return false;
}
