// tolmara-measureprobe: a test-only program that runs one statistic of the measure core
// over a grid read from a file and prints the results, one per line, for the numpy
// comparison (test_measurenumpy.py).

#include "gridmeasure.h"
#include "measurestatistic.h"
#include "slicemeasures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "Usage: tolmara-measureprobe FILE STATISTIC TYPE\n"
    "\n"
    "FILE holds, separated by white space: nx and ny, the nx x values, the ny y values,\n"
    "the nx * ny values (x fastest, \"nan\" allowed) and as many selection flags (0 or 1).\n"
    "TYPE is 0 (one result per y, fed along each row), 1 (one per x, fed row by row\n"
    "across the columns) or 2 (one number). Prints each result as %.17g on a line.\n";

bool readNumbers(std::ifstream& in, std::size_t count, std::vector<double>& numbers)
{
    std::string word;
    for (std::size_t k = 0; k < count; ++k) {
        if (!(in >> word))
            return false;
        char* end = nullptr;
        numbers.push_back(std::strtod(word.c_str(), &end));
        if (end == word.c_str() || *end != '\0')
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 64;
    }
    const auto statistic = MeasureStatistic::fromName(argv[2]);
    if (!statistic) {
        std::fprintf(stderr, "tolmara-measureprobe: %s\n",
                     MeasureStatistic::unknownMessage(argv[2]).c_str());
        return 64;
    }
    const std::string type = argv[3];
    std::ifstream in(argv[1]);
    std::size_t nx = 0;
    std::size_t ny = 0;
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> z;
    std::vector<double> flags;
    if (!(in >> nx >> ny) || !readNumbers(in, nx, xs) || !readNumbers(in, ny, ys) ||
        !readNumbers(in, nx * ny, z) || !readNumbers(in, nx * ny, flags)) {
        std::fprintf(stderr, "tolmara-measureprobe: %s: not a grid as --help describes\n", argv[1]);
        return 65;
    }
    std::vector<std::uint8_t> selected;
    for (double f : flags)
        selected.push_back(f != 0 ? 1 : 0);

    std::vector<double> results;
    if (type == "0") {
        SliceMeasures measures(*statistic, ny);
        for (std::size_t j = 0; j < ny; ++j) {
            measures.add(j, xs.data(), &z[j * nx], &selected[j * nx], nx);
            results.push_back(measures.finish(j).value);
        }
    } else if (type == "1") {
        SliceMeasures measures(*statistic, nx);
        for (std::size_t j = 0; j < ny; ++j)
            measures.addAcross(ys[j], &z[j * nx], &selected[j * nx]);
        for (std::size_t i = 0; i < nx; ++i)
            results.push_back(measures.finish(i).value);
    } else if (type == "2") {
        const std::string refusal = MeasureStatistic::singleValueRefusal(*statistic);
        if (!refusal.empty()) {
            std::fprintf(stderr, "tolmara-measureprobe: %s\n", refusal.c_str());
            return 65;
        }
        GridMeasure measure(*statistic);
        for (std::size_t j = 0; j < ny; ++j)
            measure.addRow(ys[j], xs.data(), &z[j * nx], &selected[j * nx], nx);
        results.push_back(measure.finish().value);
    } else {
        std::fprintf(stderr, "tolmara-measureprobe: TYPE is 0, 1 or 2, not \"%s\"\n", type.c_str());
        return 64;
    }
    for (double r : results)
        std::printf("%.17g\n", r);
    return 0;
}
