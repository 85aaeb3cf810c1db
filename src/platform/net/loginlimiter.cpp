#include "platform/net/loginlimiter.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace qz {

TLoginLimiter::TEntry* TLoginLimiter::Find(std::unordered_map<std::string, TEntry>& map, const std::string& key,
                                           long long now) {
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  if (now - it->second.last > limits_.forgetMs && now >= it->second.nextAt) {
    map.erase(it);
    return nullptr;
  }
  return &it->second;
}

TLoginLimiter::TEntry& TLoginLimiter::Get(std::unordered_map<std::string, TEntry>& map, const std::string& key,
                                          long long now) {
  if (TEntry* e = Find(map, key, now)) return *e;
  // A flood of made-up names must not grow the table without end: the
  // forgotten go first, and if that is not enough, the oldest half.
  if (map.size() >= limits_.maxEntries) {
    std::erase_if(map, [&](const auto& kv) { return now - kv.second.last > limits_.forgetMs && now >= kv.second.nextAt; });
    if (map.size() >= limits_.maxEntries) {
      long long cut = now;
      std::vector<long long> lasts;
      lasts.reserve(map.size());
      for (const auto& kv : map) lasts.push_back(kv.second.last);
      std::nth_element(lasts.begin(), lasts.begin() + long(lasts.size() / 2), lasts.end());
      cut = lasts[lasts.size() / 2];
      std::erase_if(map, [&](const auto& kv) { return kv.second.last <= cut; });
    }
  }
  return map[key];
}

long long TLoginLimiter::Wait(const TEntry& e, bool peer) const {
  const int over = peer ? e.failures - limits_.peerFreeFailures : e.failures;
  if (over <= 0) return 0;
  const long long first = peer ? limits_.peerFirstMs : limits_.userFirstMs;
  const long long cap = peer ? limits_.peerCapMs : limits_.userCapMs;
  return std::min(cap, first << std::min(over - 1, 20));
}

long long TLoginLimiter::ReadyAt(const std::string& user, const std::string& peer, long long now) {
  long long at = now;
  if (const TEntry* u = Find(users_, user, now)) at = std::max(at, u->nextAt);
  if (const TEntry* p = Find(peers_, peer, now)) at = std::max(at, p->nextAt);
  return at;
}

long long TLoginLimiter::TakeTurn(const std::string& user, const std::string& peer, long long now) {
  const long long at = ReadyAt(user, peer, now);
  // A user's attempts take turns; an address's only wait out its last
  // failure, so the users behind one address do not queue up behind a guesser.
  if (TEntry* u = Find(users_, user, now); u && u->failures > 0) u->nextAt = at + Wait(*u, false);
  return at;
}

int TLoginLimiter::Rank(const std::string& user, long long now) {
  const TEntry* u = Find(users_, user, now);
  return u ? std::min(u->failures, 1000) : 0;
}

void TLoginLimiter::Record(const std::string& user, const std::string& peer, bool ok, long long now) {
  if (ok) {
    users_.erase(user);
    return;
  }
  for (auto [map, key, isPeer] : {std::tuple{&users_, &user, false}, std::tuple{&peers_, &peer, true}}) {
    TEntry& e = Get(*map, *key, now);
    ++e.failures;
    e.last = now;
    e.nextAt = std::max(e.nextAt, now + Wait(e, isPeer));
  }
}

}  // namespace qz
