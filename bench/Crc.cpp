// CRC-32 of one file, the way the installation checks every file: bench_Crc FILE
// Prints the value as hexadecimal digits, like the peer tool, so the two can be compared.
#include "patch/Crc.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    std::uint32_t crc = Dravik::fileCrc32(argv[1]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%08X\n", crc);
    std::fprintf(stderr, "fileCrc32: %.3f s\n", seconds);
    return 0;
}
