// Prints Google Benchmark's usual console output and, at the end, the table
// of medians per hop and the ratios the performance targets are stated in.
// It reports the ratios; it asserts nothing about time.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zk::bench {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(int repetitions) : repetitions_(repetitions) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // Some benchmark reported an error (a missing library, a silent machine).
    bool failed() const { return failed_; }

private:
    // Microseconds of CPU time per hop, by benchmark name; negative when absent.
    double PerHop(const std::string& name) const;

    int repetitions_;
    bool failed_ = false;
    std::map<std::string, double> perHop_;
    std::map<std::string, double> regions_;
};

}  // namespace zk::bench
