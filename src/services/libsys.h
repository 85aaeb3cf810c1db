// System queries of the plug-in. Kept in their own namespace: the platform
// already has a qz::GetTempFolder with a looser rule.
#pragma once
#include <string>
#include <string_view>

namespace qz::libsys {

// The system temporary folder in its full (resolved) form, ending in "/";
// empty when that form cannot be obtained or is longer than 260 characters.
std::string GetTempFolder();

// True exactly for "127.0.0.1": no trimming, no other loopback forms.
bool IsLoopbackAddress(std::string_view address);

}  // namespace qz::libsys
