// The check of a signed archive: CRC-32, size and SHA-256 of one file in one read, as the download
// manager makes it before an archive is taken. bench_Digest FILE
// Prints the SHA-256 first, like the peer tool, then the CRC-32, so the two can be compared.
#include "patch/FileDigest.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    Dravik::FileDigests digests;
    if (!Dravik::fileDigests(argv[1], digests)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s  %08X  %lld\n", digests.sha256.c_str(), digests.crc,
                static_cast<long long>(digests.size));
    std::fprintf(stderr, "fileDigests: %.3f s\n", seconds);
    return 0;
}
