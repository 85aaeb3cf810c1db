#include "platform/sys/recentdocs.h"

#include <utility>

namespace qz {

namespace {

// Per thread: a document belongs to the work of the thread that made it.
thread_local std::vector<std::string> t_recent;

}  // namespace

void AddRecentDocument(const std::string& path) {
  if (path.empty()) return;
  if (t_recent.size() >= kRecentDocumentsKept) t_recent.erase(t_recent.begin());
  t_recent.push_back(path);
}

std::vector<std::string> TakeRecentDocuments() {
  return std::exchange(t_recent, {});
}

}  // namespace qz
