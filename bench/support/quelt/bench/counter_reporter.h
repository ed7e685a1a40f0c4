// Console output as usual, plus one value kept per benchmark so main() can
// print the ratio to a baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelt::bench {

class CounterReporter : public benchmark::ConsoleReporter {
public:
    // counter: the user counter to keep, or "" for the real time per
    // iteration in nanoseconds. aggregate: keep that aggregate of repeated
    // runs (e.g. "median"), or "" for the plain iteration runs.
    explicit CounterReporter(std::string counter, std::string aggregate = "")
        : counter_(std::move(counter)), aggregate_(std::move(aggregate)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) keep(run);
        ConsoleReporter::ReportRuns(runs);
    }

    // The kept value of a benchmark: its function name, then "/" and its
    // arguments when it has any (e.g. "Packets/1").
    std::optional<double> value(const std::string& name) const {
        const auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

    // measured / baseline, when both were kept and the baseline is positive.
    std::optional<double> ratio(const std::string& measured, const std::string& baseline) const {
        const auto m = value(measured);
        const auto b = value(baseline);
        if (!m || !b || *b <= 0) return std::nullopt;
        return *m / *b;
    }

private:
    void keep(const Run& run) {
        const bool wanted = aggregate_.empty() ? run.run_type == Run::RT_Iteration
                                               : run.run_type == Run::RT_Aggregate && run.aggregate_name == aggregate_;
        if (!wanted) return;
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        if (counter_.empty()) {
            if (run.iterations > 0) values_[name] = run.GetAdjustedRealTime();
            return;
        }
        const auto it = run.counters.find(counter_);
        if (it != run.counters.end()) values_[name] = it->second.value;
    }

    std::string counter_;
    std::string aggregate_;
    std::map<std::string, double> values_;
};

}  // namespace quelt::bench
