// The entity scan that every request passes before the parser sees it,
// beside the whole load of the same request (scan, parse and node tree):
// a 10-item receipt without a document type declaration, and the same
// receipt with a small internal entity that its attributes name. After the
// runs, the scan's share of each load is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_requests.h"
#include "median_reporter.h"
#include "requests/entity_scan.h"
#include "requests/request_document.h"

namespace vadrel::bench {
namespace {

// The receipt with a document type declaration that declares the operator's
// name and the tax index as entities, named once by each item.
std::string ReceiptWithEntities(int items) {
    std::string xml = Receipt(items);
    auto replaceAll = [&xml](const std::string &from, const std::string &to) {
        for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
            xml.replace(at, from.size(), to);
    };
    replaceAll("Name=\"Cashier 1\"", "Name=\"&op;\"");
    replaceAll("TaxIndex=\"1\"", "TaxIndex=\"&tax;\"");
    return "<!DOCTYPE FiscalDocument [\n  <!ENTITY op \"Cashier 1\">\n  <!ENTITY tax \"1\">\n]>\n" + xml;
}

std::string Request(int64_t withEntities) { return withEntities ? ReceiptWithEntities(10) : Receipt(10); }

void BM_EntityScan(benchmark::State &state) {
    // The bytes as the loader hands them over: its declaration in front.
    const std::string source = ComposeSourceText(kUtf8Declaration, PrepareRequestText(Request(state.range(0)).c_str()));
    if (!EntityExpansionFits(source, source.size())) state.SkipWithError("the scan refused the request");
    for (auto _ : state) benchmark::DoNotOptimize(EntityExpansionFits(source, source.size()));
}
BENCHMARK(BM_EntityScan)->ArgName("entities")->Arg(0)->Arg(1);

void BM_RequestLoad(benchmark::State &state) {
    const std::string request = Request(state.range(0));
    if (!LoadRequestDocument(request.c_str())) state.SkipWithError("the request was refused");
    for (auto _ : state) benchmark::DoNotOptimize(LoadRequestDocument(request.c_str()));
}
BENCHMARK(BM_RequestLoad)->ArgName("entities")->Arg(0)->Arg(1);

void Share(const TMedianReporter &medians, const char *what, const std::string &arg) {
    const std::optional<double> scan = medians.Median("BM_EntityScan/" + arg);
    const std::optional<double> load = medians.Median("BM_RequestLoad/" + arg);
    if (!scan || !load || *load <= 0) return;
    std::printf("  %-40s %10.0f %10.0f %7.1f%%\n", what, *scan, *load, 100 * *scan / *load);
}

void PrintShares(const TMedianReporter &medians) {
    std::printf("\nEntity scan, medians in nanoseconds and its share of the whole load:\n");
    std::printf("  %-40s %10s %10s %8s\n", "", "scan", "load", "share");
    Share(medians, "10-item receipt, no document type", "entities:0");
    Share(medians, "the same with two internal entities", "entities:1");
}

}  // namespace
}  // namespace vadrel::bench

int main(int argc, char **argv) { return vadrel::bench::RunWithMedians(argc, argv, vadrel::bench::PrintShares); }
