// Where the job database file lives and who may touch it. Its jobs carry
// every request's parameters and its tables the rights and password
// hashes, so the file and its folder belong to the user running the server
// and nobody else.
#pragma once
#include <string>

namespace qz {

// "$XDG_STATE_HOME/qz_jobserver/jobs.db", with ~/.local/state in place of
// an unset (or relative) XDG_STATE_HOME; empty when HOME names no
// absolute folder either.
std::string StateFolderDatabase();
// What a server without a place for its database says.
inline constexpr char kNoJobDatabasePlace[] =
    "no place for the job database: neither QZ_JOBSERVER_DB nor XDG_STATE_HOME is set, and HOME names no "
    "absolute folder";

// Makes the file's folder (0700, with its missing parents) and the file
// (0600) when they are missing; raises EJobStoreError when the folder or
// the file is owned by someone else (root may own the folder) or writable
// by others (a shared folder with the sticky bit, such as /tmp, is
// accepted: nobody else can replace a file there), or the name is a
// symbolic link.
void PrepareDatabaseFile(const std::string& fileName);

}  // namespace qz
