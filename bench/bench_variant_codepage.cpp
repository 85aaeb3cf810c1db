// VariantToCodePage / VariantFromCodePage (code page 936) on a one-dimensional
// array of 100,000 Chinese texts of 8 to 20 characters, beside plain iconv
// loops doing the same text work on the same texts. Targets: at most 1.5
// times the plain loop to the code page, at most half of it from the code
// page. The ratios are printed after the runs.
//
// The baseline of VariantFromCodePage does two conversions per text, as the
// operation does: wide text to the process code page, then the bytes decoded
// as code page 936.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "platform/com/variant.h"
#include "platform/sys/codepage.h"
#include "services/libstrs.h"

namespace {

constexpr int kTexts = 100000;

// Level-one GB hanzi picked by a fixed linear congruential sequence, so every
// run measures the same texts.
const std::vector<std::u16string>& Texts() {
  static const std::vector<std::u16string> texts = [] {
    std::vector<std::u16string> out;
    out.reserve(kTexts);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < kTexts; ++i) {
      std::string gb;
      const int len = 8 + static_cast<int>(next() % 13);
      for (int k = 0; k < len; ++k) {
        gb += static_cast<char>(0xB0 + next() % (0xD7 - 0xB0));
        gb += static_cast<char>(0xA1 + next() % (0xFE - 0xA1));
      }
      out.push_back(qz::CodePageToWide(gb, 936));
    }
    return out;
  }();
  return texts;
}

const qz::Variant& TextArray() {
  static const qz::Variant array = [] {
    qz::VarArray a(0, kTexts - 1);
    for (int i = 0; i < kTexts; ++i) a[i] = qz::Variant(Texts()[i]);
    return qz::Variant::FromArray(std::move(a));
  }();
  return array;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() { iconv_close(cd_); }
  // Whole input assumed convertible (it is: every text came from GB bytes).
  void Convert(const void* in, size_t inBytes, std::string& out) {
    out.resize(inBytes * 2 + 8);
    char* src = const_cast<char*>(static_cast<const char*>(in));
    char* dst = out.data();
    size_t outLeft = out.size();
    iconv(cd_, &src, &inBytes, &dst, &outLeft);
    out.resize(out.size() - outLeft);
  }

 private:
  iconv_t cd_;
};

void BM_VariantToCodePage(benchmark::State& state) {
  qz::SetProcessCodePage(936);
  const qz::Variant& in = TextArray();
  for (auto _ : state) {
    qz::Variant out = qz::VariantToCodePage(in, 936);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_IconvToCodePage(benchmark::State& state) {
  Iconv toGb("CP936", "UTF-16LE");
  const auto& texts = Texts();
  for (auto _ : state) {
    std::vector<std::string> out(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) toGb.Convert(texts[i].data(), texts[i].size() * 2, out[i]);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_VariantFromCodePage(benchmark::State& state) {
  qz::SetProcessCodePage(936);
  const qz::Variant& in = TextArray();
  for (auto _ : state) {
    qz::Variant out = qz::VariantFromCodePage(in, 936);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_IconvFromCodePage(benchmark::State& state) {
  Iconv toGb("CP936", "UTF-16LE");
  Iconv fromGb("UTF-16LE", "CP936");
  const auto& texts = Texts();
  for (auto _ : state) {
    std::vector<std::u16string> out(texts.size());
    std::string gb, wide;
    for (size_t i = 0; i < texts.size(); ++i) {
      toGb.Convert(texts[i].data(), texts[i].size() * 2, gb);
      fromGb.Convert(gb.data(), gb.size(), wide);
      out[i].assign(reinterpret_cast<const char16_t*>(wide.data()), wide.size() / 2);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

BENCHMARK(BM_VariantToCodePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvToCodePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariantFromCodePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvFromCodePage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Texts();
  TextArray();
  qzbench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nVariant conversion against the plain iconv loop (CPU time per 100,000 texts):\n");
  reporter.PrintRatio("BM_VariantToCodePage", "BM_IconvToCodePage", 1.5);
  reporter.PrintRatio("BM_VariantFromCodePage", "BM_IconvFromCodePage", 0.5);
  benchmark::Shutdown();
  return 0;
}
