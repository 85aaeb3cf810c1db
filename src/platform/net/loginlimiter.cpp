/*
 * Keeps recent login failures in three tables, by address-and-user pair, by address and by user,
 * and turns them into the time an attempt may be checked and an order among waiting checks.
 * Entries are forgotten lazily, when a lookup finds them expired. A caller takes a turn with
 * TakeTurn, calls Admit when that time comes, orders admitted checks by Rank, and reports each
 * outcome with Record, which undoes the count Admit added to checking_.
 */
#include "platform/net/loginlimiter.h"

#include <algorithm>
#include <vector>

namespace qz {

// Yields null for an absent or expired entry and erases the expired one; an entry whose nextAt is
// still ahead is kept however old its last failure.
TLoginLimiter::TEntry* TLoginLimiter::Find(TTable& map, const std::string& key, long long now) {
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  if (now - it->second.last > limits_.forgetMs && now >= it->second.nextAt) {
    map.erase(it);
    return nullptr;
  }
  return &it->second;
}

TLoginLimiter::TEntry& TLoginLimiter::Get(TTable& map, const std::string& key, long long now) {
  if (TEntry* e = Find(map, key, now)) return *e;
  // A flood of made-up names must not grow the table without end: the
  // forgotten go first, and if that is not enough, the oldest half.
  if (map.size() >= limits_.maxEntries) {
    std::erase_if(map, [&](const auto& kv) {
      return now - kv.second.last > limits_.forgetMs && now >= kv.second.nextAt;
    });
    if (map.size() >= limits_.maxEntries) {
      std::vector<long long> lasts;
      lasts.reserve(map.size());
      for (const auto& kv : map) lasts.push_back(kv.second.last);
      // nth_element finds the median last-failure time. Everything at or below it goes, so ties
      // can remove more than half: lasts 1,2,2,3 give cut 2 and leave one entry.
      std::nth_element(lasts.begin(), lasts.begin() + long(lasts.size() / 2), lasts.end());
      const long long cut = lasts[lasts.size() / 2];
      std::erase_if(map, [&](const auto& kv) { return kv.second.last <= cut; });
    }
  }
  // A new key starts with zero failures.
  return map[key];
}

std::string TLoginLimiter::PairKey(const std::string& user, const std::string& peer) {
  // A user id never holds a NUL (it travels as text), so the pair is unambiguous.
  std::string key = peer;
  key += '\0';
  key += user;
  return key;
}

// Doubles from first and stops at cap; the shift is capped at 20 so it cannot overflow. With 250
// and 8000, over 1 to 6 give 250, 500, 1000, 2000, 4000 and 8000.
long long TLoginLimiter::Wait(int over, long long first, long long cap) {
  if (over <= 0) return 0;
  return std::min(cap, first << std::min(over - 1, 20));
}

long long TLoginLimiter::ReadyAt(const std::string& user, const std::string& peer, long long now) {
  long long at = now;
  if (const TEntry* e = Find(pairs_, PairKey(user, peer), now)) at = std::max(at, e->nextAt);
  if (const TEntry* e = Find(peers_, peer, now)) at = std::max(at, e->nextAt);
  return at;
}

long long TLoginLimiter::TakeTurn(const std::string& user, const std::string& peer, long long now) {
  const long long at = ReadyAt(user, peer, now);
  // A pair's attempts take turns; an address's only wait out its last
  // failure, so the users behind one address do not queue up behind a guesser.
  if (TEntry* e = Find(pairs_, PairKey(user, peer), now); e && e->failures > 0) e->nextAt = at + PairWait(*e);
  return at;
}

bool TLoginLimiter::Suspect(const std::string& user, const std::string& peer, long long now) {
  if (const TEntry* e = Find(pairs_, PairKey(user, peer), now); e && e->failures > 0) return true;
  const TEntry* p = Find(peers_, peer, now);
  return p && p->failures > limits_.peerFreeFailures;
}

bool TLoginLimiter::Admit(const std::string& user, const std::string& peer, long long now) {
  TEntry* u = Find(users_, user, now);
  if (u && u->failures >= limits_.userFreeFailures && Suspect(user, peer, now)) {
    // With the +1 in UserWait, the first limited interval is userFirstMs: with the defaults, 8
    // failures give 250 ms between checks.
    if (now < u->nextAt) return false;
    u->nextAt = now + UserWait(*u);
  }
  ++checking_[PairKey(user, peer)];
  return true;
}

int TLoginLimiter::Rank(const std::string& user, const std::string& peer, long long now) {
  int rank = 0;
  if (auto it = checking_.find(PairKey(user, peer)); it != checking_.end())
    rank += std::min(it->second - 1, 1000);
  if (const TEntry* e = Find(pairs_, PairKey(user, peer), now)) rank += std::min(e->failures, 1000);
  if (const TEntry* e = Find(peers_, peer, now))
    rank += std::clamp(e->failures - limits_.peerFreeFailures, 0, 1000);
  return rank;
}

void TLoginLimiter::Record(const std::string& user, const std::string& peer, bool ok, long long now) {
  if (auto it = checking_.find(PairKey(user, peer)); it != checking_.end() && --it->second <= 0)
    checking_.erase(it);
  if (ok) {
    // Only the pair is forgotten; the address and user counts stay.
    pairs_.erase(PairKey(user, peer));
    return;
  }
  TEntry& pair = Get(pairs_, PairKey(user, peer), now);
  ++pair.failures;
  pair.last = now;
  // max keeps a later turn that TakeTurn has already handed out.
  pair.nextAt = std::max(pair.nextAt, now + PairWait(pair));
  TEntry& address = Get(peers_, peer, now);
  ++address.failures;
  address.last = now;
  address.nextAt = std::max(address.nextAt, now + PeerWait(address));
  TEntry& id = Get(users_, user, now);
  ++id.failures;
  // The user's nextAt is left alone here; Admit sets it when the user's limit applies.
  id.last = now;
}

}  // namespace qz
