#pragma once

// The benchmarks' console reporter: shows the summaries of repeated runs and then every
// figure as a ratio to one baseline measured in the same run, with the machine it ran on.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

inline std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // `order` lists the benchmarks to report, in the order they are printed.
    RatioReporter(std::string baselineName, std::vector<std::string> order)
        : baselineName_(std::move(baselineName))
        , order_(std::move(order))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> aggregates;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            if (run.run_type == Run::RT_Aggregate)
                aggregates.push_back(run);
        }
        // With repetitions the console shows their summary only.
        ConsoleReporter::ReportRuns(aggregates.empty() ? runs : aggregates);
    }

    // Each benchmark's median over the baseline's median, with the range of the ratios of
    // the repetitions paired in order (close in time when repetitions are interleaved).
    void printRatios() const
    {
        auto baseline = times_.find(baselineName_);
        if (baseline == times_.end()) {
            std::printf("\nNo ratios: the baseline %s did not run.\n", baselineName_.c_str());
            return;
        }
        std::printf("\nRatios to %s (real time; median, and the range over paired repetitions)\n", baselineName_.c_str());
        std::printf("machine: %u threads, %s\n", std::thread::hardware_concurrency(), cpuModel().c_str());
        double base = median(baseline->second);
        for (const auto& name : order_) {
            auto it = times_.find(name);
            if (it == times_.end())
                continue;
            const std::vector<double>& t = it->second;
            double low = 1e300, high = 0;
            for (size_t i = 0; i < std::min(t.size(), baseline->second.size()); ++i) {
                double r = t[i] / baseline->second[i];
                low = std::min(low, r);
                high = std::max(high, r);
            }
            std::printf("  %-42s %6.3f   (%.3f - %.3f, %zu runs)\n", name.c_str(), median(t) / base, low, high, t.size());
        }
    }

private:
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::string baselineName_;
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> times_;
};

}
