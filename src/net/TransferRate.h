#pragma once

#include <chrono>
#include <deque>

namespace Dravik {

// The speed of one transfer over its last few seconds. Servers that limit their rate send in bursts (a
// second's worth at once, then nothing): a report's bytes over its own time swing between double the rate
// and nothing, while the bytes over the window stay close to what the line gives.
class TransferRate {
public:
    static constexpr std::chrono::milliseconds window{5000};

    // A progress report: `bytes` received over `elapsed`, the time since the report before.
    void add(double bytes, std::chrono::milliseconds elapsed);
    // Bytes per second over the newest reports that make up the window (all of them while the transfer is
    // younger); 0 before any time has passed.
    double bytesPerSecond() const;
    void reset();

private:
    struct Report {
        double bytes;
        std::chrono::milliseconds elapsed;
    };
    std::deque<Report> reports;
};

} // namespace Dravik
