// Runs the benchmarks and closes with the ratios that matter, taken from the medians when the
// runs are repeated: our DES-CBC against OpenSSL's (one chain, decryption, a full vault's
// objects at once), and each store operation against its cipher floor, the CPU time the cipher
// alone needs for the bytes the operation decrypts and encrypts at the measured speeds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate &&
          (run.aggregate_name == "min" || run.aggregate_name == "max")) {
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        if (run.aggregate_name == "min") {
          minRealSeconds_[name] = run.GetAdjustedRealTime() * TimeUnitSeconds(run.time_unit);
        }
        auto& counters = run.aggregate_name == "min" ? minCounters_[name] : maxCounters_[name];
        for (const auto& [key, counter] : run.counters) counters[key] = counter.value;
        continue;
      }
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      // A median overrides the single runs before it.
      Result& r = results_[name];
      r.order = r.order != 0 ? r.order : static_cast<int>(results_.size());
      r.cpuSeconds = run.GetAdjustedCPUTime() * TimeUnitSeconds(run.time_unit);
      r.realSeconds = run.GetAdjustedRealTime() * TimeUnitSeconds(run.time_unit);
      r.counters.clear();
      for (const auto& [key, counter] : run.counters) r.counters[key] = counter.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double enc = Rate("OursCbc/Encrypt"), dec = Rate("OursCbc/Decrypt");
    const double objects = Rate("OursReKeyObjects/Encrypt");
    std::printf("\nDES-CBC against OpenSSL (medians of CPU time; higher is better):\n");
    Ratio("encryption of one 1 MiB chain", enc, Rate("OpenSslCbc/Encrypt"));
    Ratio("decryption of 1 MiB", dec, Rate("OpenSslCbc/Decrypt"));
    Ratio("encryption of a full vault's objects", objects, Rate("OpenSslReKeyObjects"));
    if (enc > 0 && dec > 0 && objects > 0) StoreFloors(enc, dec, objects);
    CliRatio();
    SideBySideRatios();
    SealedRatios();
  }

 private:
  // Each store operation against the CPU time its cipher work needs at the measured speeds.
  void StoreFloors(double enc, double dec, double objects) {
    std::printf("\nStore operations against their cipher floor (bytes decrypted / %.0f MB/s + "
                "bytes in one chain / %.0f MB/s + bytes of many objects / %.0f MB/s):\n",
                dec / 1e6, enc / 1e6, objects / 1e6);
    std::multimap<int, std::string> ordered;
    for (const auto& [name, r] : results_) ordered.emplace(r.order, name);
    for (const auto& [order, name] : ordered) {
      const Result& r = results_[name];
      const auto d = r.counters.find("decrypt_bytes");
      if (d == r.counters.end()) continue;
      const double floor = d->second / dec + Counter(r, "chain_bytes") / enc +
                           Counter(r, "objects_bytes") / objects;
      std::printf("  %-32s %9.3f ms, floor %8.3f ms, ratio %5.2f\n", name.c_str(),
                  r.cpuSeconds * 1e3, floor * 1e3, floor > 0 ? r.cpuSeconds / floor : 0.0);
    }
  }

  struct Result {
    int order = 0;
    double cpuSeconds = 0;
    double realSeconds = 0;  // for benchmarks of child processes: the child's CPU time
    std::map<std::string, double> counters;
  };

  static double TimeUnitSeconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      case benchmark::kSecond: return 1;
    }
    return 1;
  }

  static double Counter(const Result& r, const char* key) {
    const auto it = r.counters.find(key);
    return it == r.counters.end() ? 0.0 : it->second;
  }

  // Bytes per second of a benchmark's median, or 0 when it did not run.
  double Rate(const std::string& name) const {
    const auto it = results_.find(name);
    return it == results_.end() ? 0.0 : Counter(it->second, "bytes_per_second");
  }

  // The command-line add of the largest file (a process of its own, which flushes) against the
  // store's flushing add in a warm process plus the cost of starting the tool.
  void CliRatio() const {
    const auto cli = results_.find("BM_CliAddLargestFile");
    const auto start = results_.find("BM_CliStart");
    const auto add = results_.find("BM_AddLargestFile/flushes:1");
    if (cli == results_.end() || start == results_.end() || add == results_.end()) return;
    const double base = add->second.cpuSeconds + start->second.realSeconds;
    std::printf("\ntessarel-cli add of the largest file %.2f ms CPU, store add %.2f ms + process "
                "start %.2f ms: ratio to store add + process start %.2f\n",
                cli->second.realSeconds * 1e3, add->second.cpuSeconds * 1e3,
                start->second.realSeconds * 1e3, base > 0 ? cli->second.realSeconds / base : 0.0);
  }

  // Ratios whose parts were measured one right after the other in every iteration, so that the
  // machine's drift between benchmarks does not enter them.
  void SideBySideRatios() const {
    const auto cipher = results_.find("CipherAgainstOpenSsl");
    const auto add = results_.find("BM_AddAgainstItsChains");
    const auto cli = results_.find("BM_CliAddAgainstItsParts");
    if (cipher == results_.end() && add == results_.end() && cli == results_.end()) return;
    std::printf("\nMeasured side by side in every iteration (medians of the repetitions):\n");
    if (cipher != results_.end())
      std::printf("  ours against OpenSSL: one 1 MiB chain %.2fx, decryption of 1 MiB %.2fx, a "
                  "full vault's objects %.2fx\n",
                  Counter(cipher->second, "chain"), Counter(cipher->second, "decrypt"),
                  Counter(cipher->second, "objects"));
    if (add != results_.end())
      std::printf("  store add of the largest file: %.2fx the chains it encrypts (the object's and "
                  "the root's, each alone), %.2fx the object's chain alone\n",
                  Counter(add->second, "to_its_chains"), Counter(add->second, "to_object_chain"));
    if (cli != results_.end())
      std::printf("  tessarel-cli add of the largest file: %.2fx process start + store add\n",
                  Counter(cli->second, "to_start_plus_store_add"));
  }

  // Sealed vaults against age and against a bare Argon2id call: each benchmark timed both sides
  // in every iteration; its ratio over the repetitions (median, and the lowest and highest), with
  // the goal it is held to.
  void SealedRatios() const {
    struct Pair {
      const char* what;
      const char* name;
      const char* ratio;
      double goal;
    };
    static const Pair kPairs[] = {
        {"add of the large file / age encrypt + fsync", "BM_SealedAddLarge", "ratio", 1.25},
        {"get of the large file / age decrypt + fsync", "BM_SealedGetLarge", "ratio", 1.25},
        {"10,000 files of 1 KiB, tessarel-cli add -r / tar | age + fsync", "BM_SealedAddSmallFiles",
         "ratio", 1.5},
        {"unlock / bare Argon2id, wall time", "BM_SealedUnlock", "ratio", 1.1},
        {"unlock / bare Argon2id, CPU time", "BM_SealedUnlock", "cpu_ratio", 1.1},
    };
    bool header = false;
    for (const Pair& p : kPairs) {
      const auto it = results_.find(p.name);
      if (it == results_.end()) continue;
      if (!header) {
        std::printf("\nSealed vaults against their references, both measured in every iteration "
                    "(median of the repetitions, lowest-highest in brackets):\n");
      }
      header = true;
      const bool cpu = std::string(p.ratio) == "cpu_ratio";
      const double ours = Counter(it->second, cpu ? "ours_cpu_s" : "ours_s");
      const double theirs = Counter(it->second, cpu ? "bare_cpu_s" : "age_s");
      std::printf("  %-62s %8.3f s / %8.3f s: %5.2fx (%s), goal %.2fx\n", p.what, ours, theirs,
                  Counter(it->second, p.ratio), Spread(p.name, p.ratio).c_str(), p.goal);
    }
    const auto list = results_.find("BM_SealedListSmallFiles");
    if (list != results_.end())
      std::printf("  listing the folder of 10,000 files %.3f s (%.3f), goal 0.25 s\n",
                  list->second.realSeconds, MinReal("BM_SealedListSmallFiles"));
    const auto peak = results_.find("BM_CliSealedAddPeakMemory");
    if (peak != results_.end())
      std::printf("  tessarel-cli add of the large file: peak memory %.1f MiB, goal 330 MiB\n",
                  Counter(peak->second, "peak_rss_mib"));
  }

  // "lowest-highest" of a counter over the repetitions, or "one run" without repetitions.
  std::string Spread(const std::string& name, const std::string& key) const {
    const auto low = minCounters_.find(name);
    const auto high = maxCounters_.find(name);
    if (low == minCounters_.end() || high == maxCounters_.end()) return "one run";
    const auto lowValue = low->second.find(key), highValue = high->second.find(key);
    if (lowValue == low->second.end() || highValue == high->second.end()) return "one run";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f", lowValue->second, highValue->second);
    return text;
  }

  double MinReal(const std::string& name) const {
    const auto it = minRealSeconds_.find(name);
    return it == minRealSeconds_.end() ? 0.0 : it->second;
  }

  static void Ratio(const char* what, double ours, double reference) {
    if (ours <= 0 || reference <= 0) return;
    std::printf("  %-40s ours %8.1f MB/s, OpenSSL %6.1f MB/s, ratio %6.2f\n", what, ours / 1e6,
                reference / 1e6, ours / reference);
  }

  std::map<std::string, Result> results_;
  std::map<std::string, double> minRealSeconds_;
  std::map<std::string, std::map<std::string, double>> minCounters_, maxCounters_;
};

}  // namespace

int main(int argc, char** argv) {
  // Memory freed stays with the process, as in tessarel-cli. Left to its own rules, the
  // allocator hands large buffers back to the system or not depending on which benchmark ran
  // before, and an operation then meets fresh pages in every iteration (on this virtual machine
  // 10-20 us each): its time would depend on the order the benchmarks run in.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal, so that saved output stays plain text.
  RatioReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
