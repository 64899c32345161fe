#include "median_reporter.h"

namespace vadrel::bench {

void TMedianReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // A single repetition reports no aggregates: its own time stands in.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
        std::string name = run.run_name.str();
        if (size_t manual = name.find("/manual_time"); manual != std::string::npos) name.erase(manual);
        medians_[name] = run.GetAdjustedRealTime();
    }
}

std::optional<double> TMedianReporter::Median(const std::string &name) const {
    auto found = medians_.find(name);
    if (found == medians_.end()) return std::nullopt;
    return found->second;
}

int RunWithMedians(int argc, char **argv, const std::function<void(const TMedianReporter &)> &summary) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace vadrel::bench
