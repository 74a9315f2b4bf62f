#pragma once

// The benchmarks' console reporter: shows the summaries of repeated runs and then every
// figure as a ratio to one baseline measured in the same run, with the machine it ran on.

#include <benchmark/benchmark.h>

#include <sched.h>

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

    // Said after the vector unit on the machine line (e.g. the code path a flag forced).
    void setCodeNote(std::string note) { codeNote_ = std::move(note); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> aggregates;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
                cpuTimes_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
            }
            if (run.run_type == Run::RT_Aggregate)
                aggregates.push_back(run);
        }
        // With repetitions the console shows their summary only.
        ConsoleReporter::ReportRuns(aggregates.empty() ? runs : aggregates);
    }

    // Each benchmark's median over the baseline's median, with the range of the ratios of
    // the repetitions paired in order (close in time when repetitions are interleaved), in
    // real time and, when asked, in CPU time too (for one thread's work on a loaded
    // machine, CPU time leaves out the waits for a processor).
    void printRatios(bool withCpuTime = false) const
    {
        if (times_.find(baselineName_) == times_.end()) {
            std::printf("\nNo ratios: the baseline %s did not run.\n", baselineName_.c_str());
            return;
        }
        std::printf("\nRatios to %s (median, and the range over paired repetitions)\n", baselineName_.c_str());
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
        const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
        std::printf("machine: %s, %s%s, %d of %u processors allowed\n", cpuModel().c_str(),
            avx512 ? "AVX-512" : "no AVX-512", codeNote_.c_str(), usable, std::thread::hardware_concurrency());
        printTable(times_, "real time");
        if (withCpuTime)
            printTable(cpuTimes_, "CPU time");
    }

private:
    using Times = std::map<std::string, std::vector<double>>;

    void printTable(const Times& times, const char* clock) const
    {
        const std::vector<double>& baseline = times.at(baselineName_);
        size_t width = 42;
        for (const auto& name : order_)
            width = std::max(width, name.size());
        std::printf(" %s:\n", clock);
        double base = median(baseline);
        for (const auto& name : order_) {
            auto it = times.find(name);
            if (it == times.end())
                continue;
            const std::vector<double>& t = it->second;
            double low = 1e300, high = 0;
            for (size_t i = 0; i < std::min(t.size(), baseline.size()); ++i) {
                double r = t[i] / baseline[i];
                low = std::min(low, r);
                high = std::max(high, r);
            }
            std::printf("  %-*s %6.3f   (%.3f - %.3f, %zu runs)\n", int(width), name.c_str(), median(t) / base, low,
                high, t.size());
        }
    }

    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::string baselineName_;
    std::vector<std::string> order_;
    std::string codeNote_;
    Times times_;
    Times cpuTimes_;
};

// Initialises Google Benchmark with five interleaved repetitions by default; the caller's
// flags, parsed after the defaults, override them. False for an unrecognised flag.
inline bool initialize(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static std::vector<char*> args;
    args = { argv[0], repetitions, interleave };
    args.insert(args.end(), argv + 1, argv + argc);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}
