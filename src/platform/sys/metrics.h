// A daemon's figures in the text format that metrics collectors scrape
// (one "name{labels} value" a line, each family under its # HELP and
// # TYPE lines): counters, gauges, and histograms of durations in seconds.
// Safe to use from any thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qz {

class TMetrics {
 public:
  enum class TKind { Counter, Gauge, Histogram };

  // Names a family before its first figure; families are written in the
  // order they were described.
  void Describe(const std::string& name, TKind kind, const std::string& help) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (families_.count(name)) return;
    order_.push_back(name);
    families_[name] = TFamily{kind, help, {}};
  }
  void Add(const std::string& name, const std::string& labels = {}, double delta = 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    families_[name].series[labels].value += delta;
  }
  void Set(const std::string& name, const std::string& labels, double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    families_[name].series[labels].value = value;
  }
  // Drops every series of a gauge family (before setting the ones of now).
  void Clear(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    families_[name].series.clear();
  }
  void Observe(const std::string& name, const std::string& labels, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    TSeries& s = families_[name].series[labels];
    if (s.buckets.empty()) s.buckets.assign(std::size(kBounds), 0);
    for (size_t i = 0; i < std::size(kBounds); ++i)
      if (seconds <= kBounds[i]) ++s.buckets[i];
    ++s.count;
    s.value += seconds;
  }

  // A label set, its value escaped: Label("method", "Request") is method="Request".
  static std::string Label(const std::string& name, const std::string& value) {
    std::string out = name + "=\"";
    for (char c : value) {
      if (c == '\\' || c == '"') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out + "\"";
  }

  std::string Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const std::string& name : order_) {
      const TFamily& f = families_.at(name);
      out += "# HELP " + name + " " + f.help + "\n# TYPE " + name + " " +
             (f.kind == TKind::Counter ? "counter"
              : f.kind == TKind::Gauge ? "gauge"
                                       : "histogram") +
             "\n";
      // A family without figures yet shows its unlabelled series at 0.
      std::map<std::string, TSeries> none;
      if (f.series.empty()) none[""].buckets.assign(std::size(kBounds), 0);
      for (const auto& [labels, s] : f.series.empty() ? none : f.series) {
        if (f.kind != TKind::Histogram) {
          out += name + Braced(labels) + " " + Number(s.value) + "\n";
          continue;
        }
        const std::string sep = labels.empty() ? "" : labels + ",";
        for (size_t i = 0; i < std::size(kBounds); ++i)
          out += name + "_bucket{" + sep + "le=\"" + Number(kBounds[i]) + "\"} " +
                 std::to_string(s.buckets[i]) + "\n";
        out += name + "_bucket{" + sep + "le=\"+Inf\"} " + std::to_string(s.count) + "\n";
        out += name + "_sum" + Braced(labels) + " " + Number(s.value) + "\n";
        out += name + "_count" + Braced(labels) + " " + std::to_string(s.count) + "\n";
      }
    }
    return out;
  }

 private:
  static constexpr double kBounds[] = {0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5, 10, 60};
  struct TSeries {
    double value = 0;  // a counter's or gauge's value; a histogram's sum
    uint64_t count = 0;
    std::vector<uint64_t> buckets;
  };
  struct TFamily {
    TKind kind = TKind::Counter;
    std::string help;
    std::map<std::string, TSeries> series;  // by label set
  };
  static std::string Braced(const std::string& labels) { return labels.empty() ? "" : "{" + labels + "}"; }
  static std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> order_;
  std::map<std::string, TFamily> families_;
};

}  // namespace qz
