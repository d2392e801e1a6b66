// The limit for reading a grid file: a minimal program that reads a text of numbers
// in 1 MiB blocks and converts every number with std::from_chars, doing nothing else
// (no layout, no checks, no grid). tolmara-gridbench times tolmara-apply against it.
//
//   tolmara-gridreadlimit FILE     prints the count and the sum of the numbers

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "Usage: tolmara-gridreadlimit FILE\nReads the numbers of FILE in 1 MiB "
                     "blocks with std::from_chars; prints their count and sum.\n");
        return argc == 2 ? 0 : 64;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 66;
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
    std::printf("%lld numbers, sum %.17g\n", count, sum);
    return 0;
}
