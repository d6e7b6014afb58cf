// Rebuilding one file from its source and a delta: bench_Delta SOURCE DELTA OUTPUT
#include "patch/Delta.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE DELTA OUTPUT\n", argv[0]);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    int result = Dravik::applyDelta(argv[1], argv[2], argv[3]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "applyDelta: %.3f s, result %d\n", seconds, result);
    return result == 0 ? 0 : 1;
}
