// QZ_VERIFY(condition, message): an internal invariant. In debug and
// sanitizer builds a broken one prints where and why and aborts, so the
// fault is seen where it happens; in release builds it costs nothing and
// the condition is not evaluated. Not for outside input: that gets a clear
// error, never an abort.
#pragma once
#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(QZ_VERIFY_ON)
#define QZ_VERIFY(condition, message)                                              \
  do {                                                                             \
    if (!(condition)) ::qz::VerifyFailed(#condition, message, __FILE__, __LINE__); \
  } while (false)
#else
#define QZ_VERIFY(condition, message)  \
  do {                                 \
    (void)sizeof((condition) ? 1 : 0); \
  } while (false)
#endif

namespace qz {

[[noreturn]] inline void VerifyFailed(const char* condition, const char* message, const char* file,
                                      int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", file, line, message, condition);
  std::abort();
}

}  // namespace qz
