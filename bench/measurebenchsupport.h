#ifndef TOLMARA_MEASUREBENCHSUPPORT_H
#define TOLMARA_MEASUREBENCHSUPPORT_H

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

/**
 * What the measure benchmarks share: their grid of N x N points (x = 400 + 400 i / N,
 * y = 1000 j / N, z = sin(0.001 k) for the k-th point, x fastest), the reporter that
 * keeps each benchmark's time, and numpy's times from measurenumpy.py (its path in
 * TOLMARA_MEASURE_NUMPY_SCRIPT, defined by the build).
 */
class MeasureBenchSupport
{
public:
    struct Grid
    {
        std::vector<double> xs;
        std::vector<double> ys;
        std::vector<double> z;
    };

    static Grid grid(int n)
    {
        Grid g;
        for (int i = 0; i < n; ++i)
            g.xs.push_back(400 + 400.0 * i / n);
        for (int j = 0; j < n; ++j)
            g.ys.push_back(1000.0 * j / n);
        for (std::int64_t k = 0; k < std::int64_t(n) * n; ++k)
            g.z.push_back(std::sin(0.001 * double(k)));
        return g;
    }

    /**
     * Keeps each benchmark's time in milliseconds: with --benchmark_repetitions the
     * median of the repetitions, otherwise the one run's.
     */
    class TimeReporter : public benchmark::ConsoleReporter
    {
    public:
        std::map<std::string, double> milliseconds;

        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& run : runs) {
                if (run.error_occurred)
                    continue;
                const double ms = run.GetAdjustedRealTime() /
                                  benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
                const std::string& name = run.run_name.function_name;
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    medians_[name] = ms;
                if (run.run_type == Run::RT_Iteration)
                    milliseconds[name] = ms;
            }
            for (const auto& [name, ms] : medians_)
                milliseconds[name] = ms;
            ConsoleReporter::ReportRuns(runs);
        }

    private:
        std::map<std::string, double> medians_;
    };

    /**
     * numpy's times by "STATISTIC/RANGE/TYPE", from measurenumpy.py run by the first of
     * $TOLMARA_PYTHON, python3 and /usr/bin/python3 that has numpy; empty when none has.
     */
    static std::map<std::string, double> numpyTimes(int n)
    {
        std::vector<std::string> interpreters;
        if (const char* chosen = std::getenv("TOLMARA_PYTHON"))
            interpreters.push_back(chosen);
        interpreters.push_back("python3");
        interpreters.push_back("/usr/bin/python3");
        for (const std::string& python : interpreters) {
            std::map<std::string, double> times;
            const std::string command = python + " '" + TOLMARA_MEASURE_NUMPY_SCRIPT + "' " +
                                        std::to_string(n) + " 2>/dev/null";
            FILE* pipe = popen(command.c_str(), "r");
            if (pipe == nullptr)
                continue;
            char key[128];
            double ms = 0;
            while (std::fscanf(pipe, "%127s %lf", key, &ms) == 2)
                times[key] = ms;
            if (pclose(pipe) == 0 && !times.empty())
                return times;
        }
        return {};
    }
};

#endif
