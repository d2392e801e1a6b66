// The limit for reading a grid file: a minimal program that reads a text of numbers
// in 1 MiB blocks and converts every number with std::from_chars into memory, in the
// order read, doing nothing else (no layout, no checks, no axes taken apart). A reader
// hands its numbers on, so they are kept, as z is: room for as many as the file could
// hold is reserved at once (two bytes a number at least), so none is ever copied and
// only the pages written are touched, large pages where the system gives them.
// tolmara-gridbench times tolmara-apply against it.
//
//   tolmara-gridreadlimit FILE     prints the count, the sum and the middle number

#include <sys/mman.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "Usage: tolmara-gridreadlimit FILE\nReads the numbers of FILE in 1 MiB "
                     "blocks with std::from_chars into memory; prints their count, sum and middle "
                     "number.\n");
        return argc == 2 ? 0 : 64;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 66;
    }
    std::vector<double> values;
    struct stat status;
    if (::fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        values.reserve(size_t(status.st_size) / 2 + 1);
        // Large pages, as the runner takes for z: a fault per 2 MiB, not per 4 KiB.
        const size_t huge = size_t(2) << 20;
        const auto address = reinterpret_cast<std::uintptr_t>(values.data());
        const std::uintptr_t first = (address + huge - 1) & ~(huge - 1);
        const std::uintptr_t last = (address + values.capacity() * sizeof(double)) & ~(huge - 1);
        if (last > first)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    const size_t block = size_t(1) << 20;
    std::vector<char> buffer(2 * block);
    size_t kept = 0; // a number cut by the end of the previous block
    long long count = 0;
    double sum = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data() + kept, 1, block, file);
        const bool last = got == 0;
        const char* p = buffer.data();
        const char* end = buffer.data() + kept + got;
        // Only numbers followed by a separator are surely whole, unless this is the end.
        const char* safe = end;
        if (!last) {
            while (safe > p && safe[-1] != ' ' && safe[-1] != '\n' && safe[-1] != '\t')
                --safe;
        }
        while (p < safe) {
            while (p < safe && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r'))
                ++p;
            if (p == safe)
                break;
            double value = 0;
            const std::from_chars_result r = std::from_chars(p, safe, value);
            if (r.ptr == p) {
                ++p; // not a number: skip the byte
                continue;
            }
            values.push_back(value);
            sum += value;
            ++count;
            p = r.ptr;
        }
        kept = size_t(end - safe);
        std::memmove(buffer.data(), safe, kept);
        if (last)
            break;
    }
    std::fclose(file);
    std::printf("%lld numbers, sum %.17g, middle %.17g\n", count, sum,
                values.empty() ? 0.0 : values[values.size() / 2]);
    return 0;
}
