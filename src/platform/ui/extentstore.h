// Text sizes measured while forms were built, kept in the user's cache
// folder from one process to the next: the first form of a process then
// measures its captions without laying them out, so it waits for no font.
// A size depends on nothing but the text, the font asked for and what
// turns that into glyphs (the font configuration, the font files, the
// libraries that read and lay them out, the locale), so the store is
// stamped with all of those (`FontSetupStamp`) and a store of another
// stamp is not used, and is replaced when the process has sizes to keep.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

struct TKeptExtent {
  std::string name, text;  // font name and text as the forms hold them
  int height = 0, charset = 0, codePage = 0, style = 0, pitch = 0;
  int cx = 0, cy = 0;
};

// What the sizes of this process would be made from, as text: versions and
// file stamps (device, inode, size, modification time) of the configuration
// files and font folders the font library reads, of the loaded libraries
// that read fonts and lay out text, and the environment that steers them.
std::string FontSetupStamp();

// The file of the store: in $XDG_CACHE_HOME (or ~/.cache) under qz/; empty
// without either.
std::string ExtentStorePath();

// The store's file, read and written whole. Reading gives the entries of a
// file of that stamp (none for another stamp, a missing file or a file
// that is not a store); lines that do not read are skipped. Writing goes
// to a new file that then replaces the old one, so a reader never sees
// half a store; false when it cannot be written.
std::vector<TKeptExtent> ReadExtentStore(const std::string& path, const std::string& stamp);
bool WriteExtentStore(const std::string& path, const std::string& stamp, const std::vector<TKeptExtent>& entries);

// The process's store: read once, on first use, from ExtentStorePath()
// with this process's stamp.
std::vector<TKeptExtent> KeptExtents();
// A size measured while a form was built, for the next processes.
void KeepExtent(const TKeptExtent& e);
// Writes the store when sizes were added since it was read (after a form
// is built).
void SaveKeptExtents();

}  // namespace qz
