// The console report of Google Benchmark, with the median time of every
// benchmark kept by name, for the ratios and shares that a benchmark program
// prints after its runs.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vadrel::bench {

class TMedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // The median real time of the benchmark `name` (its name as reported,
    // without "/manual_time"); nothing when it did not run.
    std::optional<double> Median(const std::string &name) const;

private:
    std::map<std::string, double> medians_;
};

// The benchmarks that the command line selects, reported to the console, and
// then `summary` over their medians. The exit code of a benchmark program.
int RunWithMedians(int argc, char **argv, const std::function<void(const TMedianReporter &)> &summary);

}  // namespace vadrel::bench
