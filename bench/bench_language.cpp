// The code converter on the whole KXVR24 form, GB to Big5 (every caption,
// hint, item and column the form's conversion touches), beside OpenCC plus
// iconv converting the same texts joined into one call. Target: at most
// 1.25 times the joined call. Also the translator's throughput on 1 MB of
// mixed text beside raw OpenCC (the simplified-to-traditional step alone).
// Also 1 MB of bytes 0x80-0xFF beside 1 MB of Chinese text (at most 2 times).
// The ratios of the fastest repetitions are printed after the runs.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <opencc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_summary.h"
#include "controls/controlsinit.h"
#include "forms/formclasses.h"
#include "forms/kxvr24cf.h"
#include "language/codeconverter.h"
#include "language/translator.h"
#include "platform/sys/codepage.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/listview.h"
#include "platform/ui/rtti.h"
#include "platform/ui/strings.h"

namespace {

// A client installation with a Big5 interface over a GB database.
void InstallBig5Client() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qzbenchlangXXXXXX";
    std::string d = std::string(mkdtemp(tmpl)) + "/";
    std::ofstream(d + "registry.reg")
        << "[HKEY_LOCAL_MACHINE\\Software\\KRN\\Quorvane]\n\"ClientPath\"=\"" << d << "\"\n";
    std::ofstream(d + "QuorvaneC.ini") << "[CodePage]\nUICodePage=950\nDBCodePage=936\n";
    std::atexit([] { std::filesystem::remove_all(dir); });
    return d;
  }();
  qz::SetRegistryFile(dir + "registry.reg");
  qz::SetProcessCodePage(936);
}

qz::TfrmKXVR24* NewForm() {
  return qz::CreateForm<qz::TfrmKXVR24>(nullptr);
}

// The texts the form's conversion converts, in its order.
void Collect(qz::TComponent* c, std::string& out) {
  auto add = [&out](const std::string& s) {
    if (!s.empty()) out += s + "\n";
  };
  for (const char* p : {"Caption", "Hint", "ButtonHint", "HintWord"})
    if (qz::HasProperty(c, p)) add(qz::GetStrPropByName(c, p));
  for (const char* p : {"Items", "Lines", "Tabs", "ChildHints", "BeginWords", "FinalWords"})
    if (auto* s = dynamic_cast<qz::TStrings*>(qz::GetObjectPropByName(c, p))) add(s->Text());
  auto* lv =
      dynamic_cast<qz::TCustomListView*>(c->InheritsFrom("TSelectPanel") ? c->FindComponent("lvList") : c);
  for (int i = 0; lv && i < lv->Columns()->Count(); ++i) add(lv->Columns()->Items(i)->Caption());
  for (int i = 0; lv && i < lv->Items()->Count(); ++i) add(lv->Items()->Item(i)->Caption());
}

const std::string& FormTexts() {
  static const std::string texts = [] {
    InstallBig5Client();
    qz::TfrmKXVR24* form = NewForm();
    std::string out;
    for (int i = 0; i < form->ComponentCount(); ++i) Collect(form->Components(i), out);
    form->Free();
    return out;
  }();
  return texts;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() { iconv_close(cd_); }
  std::string Convert(const std::string& in) {
    std::string out(in.size() * 2 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    iconv(cd_, &src, &inLeft, &dst, &outLeft);
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

class OpenCC {
 public:
  explicit OpenCC(const char* config) : od_(opencc_open(config)) {}
  ~OpenCC() { opencc_close(od_); }
  std::string Convert(const std::string& utf8) {
    char* out = opencc_convert_utf8(od_, utf8.data(), utf8.size());
    std::string r(out);
    opencc_convert_utf8_free(out);
    return r;
  }

 private:
  opencc_t od_;
};

void BM_ConvertFormTexts(benchmark::State& state) {
  InstallBig5Client();
  for (auto _ : state) {
    state.PauseTiming();
    qz::TfrmKXVR24* form = NewForm();
    state.ResumeTiming();
    form->QzConverter->ConvertFormTexts(form);
    state.PauseTiming();
    form->Free();
    state.ResumeTiming();
  }
}

void BM_JoinedOpenCCIconv(benchmark::State& state) {
  const std::string& texts = FormTexts();
  Iconv toUtf8("UTF-8", "CP936"), toBig5("CP950", "UTF-8");
  OpenCC cc("s2tw.json");
  for (auto _ : state) {
    std::string out = toBig5.Convert(cc.Convert(toUtf8.Convert(texts)));
    benchmark::DoNotOptimize(out);
  }
  state.counters["texts_bytes"] = double(texts.size());
}

// The translator on the same joined texts: what the form's conversion pays
// for the characters alone.
void BM_TranslatorJoined(benchmark::State& state) {
  const std::string& texts = FormTexts();
  qz::SetTranslatorLibrary("");
  qz::TTranslator translator;
  for (auto _ : state) {
    std::string out = translator.GBToBig5(texts);
    benchmark::DoNotOptimize(out);
  }
}

// 1 MB of GB text: runs of common hanzi between ASCII words and numbers, as
// report data reads. Fixed sequence, so every run measures the same text.
const std::string& MixedText() {
  static const std::string text = [] {
    std::string gb;
    uint32_t seed = 4711;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    while (gb.size() < (1u << 20)) {
      const int run = 2 + int(next() % 12);
      for (int k = 0; k < run; ++k) {
        gb += char(0xB0 + next() % (0xD7 - 0xB0));
        gb += char(0xA1 + next() % (0xFE - 0xA1));
      }
      gb += " LOT-" + std::to_string(next() % 10000) + " ";
    }
    return gb;
  }();
  return text;
}

void BM_TranslatorGBToBig5(benchmark::State& state) {
  qz::SetTranslatorLibrary("");
  qz::TTranslator translator;
  const std::string& text = MixedText();
  for (auto _ : state) {
    std::string out = translator.GBToBig5(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// 1 MB of bytes 0x80..0xFF in a fixed sequence: what a binary field or a
// text in the wrong code page hands the translator. Many of its pairs are
// characters Big5 lacks, each going through the fallback forms.
const std::string& JunkText() {
  static const std::string text = [] {
    std::string junk;
    uint32_t seed = 4711;
    while (junk.size() < (1u << 20)) {
      seed = seed * 1103515245u + 12345u;
      junk += char(0x80 + ((seed >> 16) & 0x7F));
    }
    return junk;
  }();
  return text;
}

// 1 MB of common hanzi without ASCII between them: real Chinese text as the
// junk's baseline (the mixed text above has a quarter of its bytes ASCII,
// which OpenCC never sees).
const std::string& ChineseText() {
  static const std::string text = [] {
    std::string gb;
    uint32_t seed = 4711;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    while (gb.size() < (1u << 20)) {
      gb += char(0xB0 + next() % (0xD7 - 0xB0));
      gb += char(0xA1 + next() % (0xFE - 0xA1));
    }
    return gb;
  }();
  return text;
}

void BM_TranslatorChineseGBToBig5(benchmark::State& state) {
  qz::SetTranslatorLibrary("");
  qz::TTranslator translator;
  const std::string& text = ChineseText();
  for (auto _ : state) {
    std::string out = translator.GBToBig5(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_TranslatorJunkGBToBig5(benchmark::State& state) {
  qz::SetTranslatorLibrary("");
  qz::TTranslator translator;
  const std::string& text = JunkText();
  for (auto _ : state) {
    std::string out = translator.GBToBig5(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_TranslatorJunkBig5ToGB(benchmark::State& state) {
  qz::SetTranslatorLibrary("");
  qz::TTranslator translator;
  const std::string& text = JunkText();
  for (auto _ : state) {
    std::string out = translator.Big5ToGB(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_RawOpenCC(benchmark::State& state) {
  const std::string utf8 = qz::CodePageToUtf8(MixedText(), 936);
  OpenCC cc("s2tw.json");
  for (auto _ : state) {
    std::string out = cc.Convert(utf8);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MixedText().size()));
}

// Each side five times; the fastest counts (the others met a busier machine).
constexpr int kRepeats = 5;
BENCHMARK(BM_ConvertFormTexts)->Unit(benchmark::kMicrosecond)->Repetitions(kRepeats);
BENCHMARK(BM_JoinedOpenCCIconv)->Unit(benchmark::kMicrosecond)->Repetitions(kRepeats);
BENCHMARK(BM_TranslatorJoined)->Unit(benchmark::kMicrosecond)->Repetitions(kRepeats);
BENCHMARK(BM_TranslatorGBToBig5)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats);
BENCHMARK(BM_RawOpenCC)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats);
BENCHMARK(BM_TranslatorChineseGBToBig5)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats);
BENCHMARK(BM_TranslatorJunkGBToBig5)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats);
BENCHMARK(BM_TranslatorJunkBig5ToGB)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats);

// A benchmark's name in the report: with its repetitions.
std::string Named(const char* name) {
  return name + ("/repeats:" + std::to_string(kRepeats));
}

// A pair without a target: the ratio alone.
void PrintPlainRatio(const qzbench::SummaryReporter& r, const char* name, const char* baseline,
                     const char* unit) {
  const double a = r.Cpu(Named(name)), b = r.Cpu(Named(baseline));
  if (a < 0 || b <= 0) return;
  std::printf("%-34s %10.3f %s  %-30s %10.3f %s  ratio %6.2f\n", name, a, unit, baseline, b, unit, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  qz::InitUiControlClasses();
  qz::RegisterControlClasses();
  qz::RegisterFormClasses();
  benchmark::Initialize(&argc, argv);
  qzbench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nForm conversion beside one joined OpenCC + iconv call over the same %zu bytes of texts:\n",
              FormTexts().size());
  reporter.PrintRatio(Named("BM_ConvertFormTexts"), Named("BM_JoinedOpenCCIconv"), 1.25, "us");
  PrintPlainRatio(reporter, "BM_TranslatorJoined", "BM_JoinedOpenCCIconv", "us");
  std::printf("Translator on 1 MB of mixed text beside raw OpenCC (time per MB):\n");
  PrintPlainRatio(reporter, "BM_TranslatorGBToBig5", "BM_RawOpenCC", "ms");
  std::printf(
      "Translator on 1 MB of bytes 0x80-0xFF beside 1 MB of Chinese text (target: at most 2 times):\n");
  reporter.PrintRatio(Named("BM_TranslatorJunkGBToBig5"), Named("BM_TranslatorChineseGBToBig5"), 2.0, "ms");
  PrintPlainRatio(reporter, "BM_TranslatorJunkBig5ToGB", "BM_TranslatorChineseGBToBig5", "ms");
  benchmark::Shutdown();
  return 0;
}
