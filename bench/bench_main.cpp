// Runs the benchmarks and closes with the speed ratio of our DES-CBC to OpenSSL's, taken from
// the medians when the runs are repeated.
#include <benchmark/benchmark.h>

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
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      rates_[name] = it->second.value;  // a median overrides the single runs before it
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* op : {"Encrypt", "Decrypt"}) {
      const auto ours = rates_.find(std::string("OursCbc/") + op);
      const auto ref = rates_.find(std::string("OpenSslCbc/") + op);
      if (ours == rates_.end() || ref == rates_.end() || ref->second <= 0) continue;
      std::printf("DES-CBC %s: ours %.1f MB/s, OpenSSL %.1f MB/s, ratio ours/OpenSSL %.2f\n", op,
                  ours->second / 1e6, ref->second / 1e6, ours->second / ref->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal, so that saved output stays plain text.
  RatioReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
