// The recent documents of the calling thread: a program that writes a
// document a person asked for adds it here (as a desktop program tells the
// desktop's recent-documents list), and the shell that started the work
// takes the list afterwards to show or open what was made.
#pragma once
#include <string>
#include <vector>

namespace qz {

// Adds a full path to the calling thread's list; the list keeps the last
// kRecentDocumentsKept paths, so a thread whose list nobody takes (a job
// server's worker) holds no more than that.
void AddRecentDocument(const std::string& path);
// The calling thread's paths in the order they were added; the list is
// empty afterwards.
std::vector<std::string> TakeRecentDocuments();

inline constexpr size_t kRecentDocumentsKept = 64;

}  // namespace qz
