// Downloads two URLs at once with the download manager (the way the launcher fetches its archives) and
// prints the combined throughput and the peak resident size: bench_ParallelDownload URL1 OUT1 URL2 OUT2
#include "events/Event.h"
#include "events/EventHandler.h"
#include "events/EventType.h"
#include "net/Downloader.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

// Ends its loop once every download is done, or at the first failure.
class Receiver : public Dravik::EventHandler {
public:
    int done = 0;
    bool failed = false;

protected:
    void handleEvent(Dravik::EventPtr event) override {
        if (event->type == Dravik::EVT_DOWNLOAD_DONE)
            ++done;
        if (event->type == Dravik::EVT_DOWNLOAD_FAILED)
            failed = true;
        if (done == 2 || failed)
            requestStop();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s URL1 OUTPUT1 URL2 OUTPUT2\n", argv[0]);
        return 2;
    }
    Receiver receiver;
    Dravik::Downloader& downloader = Dravik::Downloader::instance();
    // Transfers start on the manager's timer; a short period keeps the wait out of the measure.
    downloader.setTimerPeriods(std::chrono::milliseconds(1), std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    downloader.start(&receiver);
    downloader.addDownload(argv[1], 0, argv[2], &receiver);
    downloader.addDownload(argv[3], 0, argv[4], &receiver);
    receiver.run(600000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    downloader.stop();
    if (receiver.done != 2) {
        std::fprintf(stderr, "download failed\n");
        return 1;
    }
    std::error_code error;
    auto bytes = std::filesystem::file_size(argv[2], error) + std::filesystem::file_size(argv[4], error);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // bytes/s of both together and peak resident KiB, for the script to read.
    std::printf("%.0f %ld\n", static_cast<double>(bytes) / seconds, usage.ru_maxrss);
    return 0;
}
