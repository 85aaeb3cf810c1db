// Places a program writes into on its own (reports, run records, keys) when
// nobody configured one. They live in the user's state folder, not in the
// shared temporary folder, and every one is checked before it is used: a
// folder another user owns or may write into, or a link someone else
// planted on the way, could hand our files to them or point our writes at
// theirs.
#pragma once
#include <string>

namespace qz {

// "$XDG_STATE_HOME/<name>", with ~/.local/state in place of an unset or
// relative XDG_STATE_HOME.
std::string UserStatePath(const std::string& name);

// Makes the folder (0700, with its missing parents) and checks the way to
// it. Answers "" when it is safe to write in, else why not: a folder on the
// way that is writable by others without the sticky bit or owned by
// another user (root may own one), a link on the way owned by another user
// (root's and our own are followed), or the folder itself not ours or
// writable by anyone but us.
std::string PrepareOwnFolder(const std::string& folder);

// Opens (creating 0600 when missing) a file the user keeps for themself,
// without following a link; one that others may read becomes the owner's
// only. Answers the descriptor, or -1 with `why`: a link, not a regular
// file, owned by another user, or writable by others (its contents may be
// theirs already).
int OpenOwnFile(const std::string& fileName, int flags, std::string& why);

}  // namespace qz
