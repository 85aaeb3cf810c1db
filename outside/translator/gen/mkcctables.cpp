// Build step: writes the Chinese conversions the translation library uses
// (OpenCC's configurations, named on the command line) as C++ data: each
// dictionary's keys with their first value, sorted bytewise, and each
// configuration's segmentation dictionary and conversion chain. The
// configurations are loaded by OpenCC itself, so the tables hold exactly
// what it would look up. At run time the library then looks words up in
// constant data mapped from its file, touching only the pages of the words
// a text holds, instead of building every dictionary in memory at its
// first conversion (tens of milliseconds and 9 MB for the simplified to
// traditional one).
//
// Usage: mkcctables OUTPUT.cpp CONFIG...   (CONFIG: s2tw, tw2s, ...)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <opencc/Config.hpp>
#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/Dict.hpp>
#include <opencc/DictEntry.hpp>
#include <opencc/DictGroup.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MaxMatchSegmentation.hpp>
#include <string>
#include <utility>
#include <vector>

#include "translator/cctables.h"

namespace {

struct Table {
  std::vector<std::pair<std::string, std::string>> entries;  // key, first value; sorted by key
  size_t maxKey = 0;
};

std::vector<Table> tables;
std::map<const opencc::Dict*, int> tableOf;

int AddTable(const opencc::DictPtr& dict) {
  auto found = tableOf.find(dict.get());
  if (found != tableOf.end()) return found->second;
  Table t;
  for (const auto& entry : *dict->GetLexicon()) {
    if (entry->NumValues() == 0) continue;
    t.entries.emplace_back(entry->Key(), entry->GetDefault());
    t.maxKey = std::max(t.maxKey, entry->KeyLength());
  }
  std::sort(t.entries.begin(), t.entries.end());
  t.entries.erase(std::unique(t.entries.begin(), t.entries.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  t.entries.end());
  // Each configuration is loaded on its own, so a dictionary two of them
  // read comes twice: it is written once.
  for (size_t i = 0; i < tables.size(); ++i)
    if (tables[i].entries == t.entries) return tableOf[dict.get()] = int(i);
  tables.push_back(std::move(t));
  return tableOf[dict.get()] = int(tables.size()) - 1;
}

// A dictionary of a conversion: a group's members in their order, or the one.
std::vector<int> Members(const opencc::DictPtr& dict) {
  std::vector<int> out;
  if (auto group = std::dynamic_pointer_cast<opencc::DictGroup>(dict)) {
    for (const opencc::DictPtr& d : group->GetDicts()) {
      std::vector<int> inner = Members(d);
      out.insert(out.end(), inner.begin(), inner.end());
    }
  } else {
    out.push_back(AddTable(dict));
  }
  return out;
}

void WriteString(FILE* out, const std::string& s) {
  std::fputc('"', out);
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?')
      std::fputc(c, out);
    else
      std::fprintf(out, "\\%03o", c);
  }
  std::fputs("\\0\"", out);
}

struct ConfigOut {
  std::string name;
  int segmentation;
  std::vector<std::vector<int>> chain;
};

// Loads the configurations and their tables; false (said on stderr) when
// one cannot be loaded or does not fit the tables.
bool LoadConfigs(int count, char** names, std::vector<ConfigOut>& configs) {
  try {
    for (int i = 0; i < count; ++i) {
      opencc::Config loader;
      opencc::ConverterPtr converter = loader.NewFromFile(std::string(names[i]) + ".json");
      auto mmseg = std::dynamic_pointer_cast<opencc::MaxMatchSegmentation>(converter->GetSegmentation());
      if (!mmseg) {
        std::fprintf(stderr, "mkcctables: %s: not a maximum-match segmentation\n", names[i]);
        return false;
      }
      ConfigOut c{names[i], AddTable(mmseg->GetDict()), {}};
      for (const opencc::ConversionPtr& conversion : converter->GetConversionChain()->GetConversions())
        c.chain.push_back(Members(conversion->GetDict()));
      bool fits = c.chain.size() <= size_t(qz::cc::kMaxChain);
      for (const auto& group : c.chain) fits = fits && group.size() < size_t(qz::cc::kMaxGroup);
      if (!fits) {
        std::fprintf(stderr, "mkcctables: %s: more steps or dictionaries than the tables hold\n", names[i]);
        return false;
      }
      configs.push_back(std::move(c));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkcctables: %s\n", e.what());
    return false;
  }
  return true;
}

// Every string once, each followed by a NUL (kText); each string's offset.
std::map<std::string, uint32_t> WriteTexts(FILE* out) {
  std::map<std::string, uint32_t> offsetOf;
  std::vector<const std::string*> order;
  uint32_t size = 0;
  auto place = [&](const std::string& s) {
    auto [it, added] = offsetOf.emplace(s, size);
    if (added) {
      order.push_back(&it->first);
      size += uint32_t(s.size() + 1);
    }
  };
  for (const Table& t : tables)
    for (const auto& [k, v] : t.entries) {
      place(k);
      place(v);
    }
  std::fprintf(out, "extern const char kText[] =\n");
  for (const std::string* s : order) {
    WriteString(out, *s);
    std::fputc('\n', out);
  }
  std::fputs(";\n\n", out);
  return offsetOf;
}

// The entries as offsets (kEntries); each table's first entry.
std::vector<uint32_t> WriteEntries(FILE* out, std::map<std::string, uint32_t>& offsetOf) {
  uint32_t first = 0;
  std::vector<uint32_t> firsts;
  std::fputs("extern const uint32_t kEntries[] = {\n", out);
  for (const Table& t : tables) {
    firsts.push_back(first);
    for (const auto& [k, v] : t.entries) std::fprintf(out, "%u,%u,\n", offsetOf[k], offsetOf[v]);
    first += uint32_t(t.entries.size());
  }
  std::fputs("};\n\n", out);
  return firsts;
}

// A key's first character, its bytes packed as the converter packs them.
uint32_t HeadOf(const std::string& key) {
  const auto c = static_cast<unsigned char>(key[0]);
  const size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 1;
  uint32_t h = 0;
  for (size_t i = 0; i < n && i < key.size(); ++i)
    h |= uint32_t(static_cast<unsigned char>(key[i])) << (8 * i);
  return h;
}

// Each table's runs of keys with one head (kHeads), then the tables (kTables).
void WriteHeadsAndTables(FILE* out, const std::vector<uint32_t>& firsts) {
  std::vector<uint32_t> headStart, headCount;
  uint32_t heads = 0;
  std::fputs("extern const uint32_t kHeads[] = {\n", out);
  for (size_t i = 0; i < tables.size(); ++i) {
    headStart.push_back(heads);
    std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> ranges;
    for (uint32_t e = 0; e < tables[i].entries.size(); ++e) {
      const uint32_t h = HeadOf(tables[i].entries[e].first);
      if (!ranges.empty() && ranges.back().first == h)
        ranges.back().second.second = firsts[i] + e + 1;
      else
        ranges.push_back({h, {firsts[i] + e, firsts[i] + e + 1}});
    }
    // Sorted keys keep each head's keys together; sorted by the packed
    // value for the search.
    std::sort(ranges.begin(), ranges.end());
    for (const auto& [h, r] : ranges) std::fprintf(out, "%u,%u,%u,\n", h, r.first, r.second);
    headCount.push_back(uint32_t(ranges.size()));
    heads += uint32_t(ranges.size());
  }
  std::fputs("};\n\n", out);
  std::fputs("extern const TTable kTables[] = {\n", out);
  for (size_t i = 0; i < tables.size(); ++i)
    std::fprintf(out, "    {%u, %u, %u, %u, %u},\n", firsts[i], unsigned(tables[i].entries.size()),
                 unsigned(tables[i].maxKey), headStart[i], headCount[i]);
  std::fputs("};\n\n", out);
}

// The configurations: segmentation table and conversion chain (kConfigs).
void WriteConfigs(FILE* out, const std::vector<ConfigOut>& configs) {
  std::fputs("extern const TConfig kConfigs[] = {\n", out);
  for (const ConfigOut& c : configs) {
    std::fprintf(out, "    {\"%s\", %d, {", c.name.c_str(), c.segmentation);
    for (const auto& group : c.chain) {
      std::fputs("{", out);
      for (int t : group) std::fprintf(out, "%d, ", t);
      std::fputs("-1}, ", out);
    }
    std::fputs("}, ", out);
    std::fprintf(out, "%u},\n", unsigned(c.chain.size()));
  }
  std::fputs("};\n", out);
  std::fprintf(out, "extern const size_t kConfigCount = %u;\n\n}  // namespace qz::cc\n",
               unsigned(configs.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkcctables OUTPUT.cpp CONFIG...\n");
    return 2;
  }
  std::vector<ConfigOut> configs;
  if (!LoadConfigs(argc - 2, argv + 2, configs)) return 1;
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs(
      "// Generated by mkcctables from the installed OpenCC data; do not edit.\n"
      "#include \"cctables.h\"\n\nnamespace qz::cc {\n\n",
      out);
  std::map<std::string, uint32_t> offsetOf = WriteTexts(out);
  WriteHeadsAndTables(out, WriteEntries(out, offsetOf));
  WriteConfigs(out, configs);
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
