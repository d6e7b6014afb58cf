// Downloads one URL into one file with HttpFtpClient::get and prints the throughput and the peak resident
// size of the process. Run by bench/download.sh beside curl on the same file.
#include "net/HttpFtpClient.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL OUTPUT\n", argv[0]);
        return 2;
    }
    Dravik::HttpFtpClient client;
    auto start = std::chrono::steady_clock::now();
    int result = client.get(argv[1], argv[2], 0, 0, nullptr);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 0) {
        std::fprintf(stderr, "transfer failed: %d\n", result);
        return 1;
    }
    std::error_code error;
    auto bytes = std::filesystem::file_size(argv[2], error);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // bytes/s and peak resident KiB, for the script to read.
    std::printf("%.0f %ld\n", static_cast<double>(bytes) / seconds, usage.ru_maxrss);
    return 0;
}
