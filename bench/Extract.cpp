// Extraction of one archive: bench_Extract ARCHIVE FOLDER
#include "events/ErrorContainer.h"
#include "system/ArchiveManager.h"

#include <chrono>
#include <cstdio>

// Exits with 2 for a wrong argument count, 1 when the extraction throws an ErrorContainer and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE FOLDER\n", argv[0]);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    try {
        Dravik::ArchiveManager::extract(argv[1], argv[2]);
    } catch (const Dravik::ErrorContainer& error) {
        std::fprintf(stderr, "%s [%s]\n", error.message.c_str(), error.display().c_str());
        return 1;
    }
    // Reached only after a successful extraction, so a failed run prints its error and no time.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "extract: %.3f s\n", seconds);
    return 0;
}
