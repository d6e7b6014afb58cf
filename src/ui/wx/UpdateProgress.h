#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Dravik {

// The whole update at a glance for the window's overall line: which archive of how many, the bytes of all of
// them, and the time left once the estimate has settled ("2 of 3 · 120 MB of 300 MB · about 1 min left", in
// the player's language). GUI thread only.
class UpdateProgress {
public:
    using Clock = std::chrono::steady_clock;

    // An update starts: the size of each archive it downloads, -1 where its download will announce it.
    void start(std::vector<std::int64_t> sizes);
    // The next archive's download starts.
    void nextArchive();
    // The current archive's bytes: `done` of `total` (total as the download announces it), at `speed` bytes
    // per second. Done equal to total ends the archive.
    void progress(double done, double total, double speed, Clock::time_point now);
    // Downloads are over (checking and installing follow): no more time to count.
    void downloadsOver();
    void clear();

    // The line to show; empty when no update runs.
    std::string text() const;

    // Bytes of all archives so far, and their total (negative while a size is unknown).
    double doneBytes() const;
    double totalBytes() const;

private:
    std::vector<double> sizes;
    std::vector<double> done;
    int current = -1;
    bool running = false;
    bool downloading = false;
    // When each recent estimate says the downloads will end; the time left shows once they agree.
    std::deque<std::pair<Clock::time_point, Clock::time_point>> finishes;
    double shownSecondsLeft = -1;
};

} // namespace Dravik
