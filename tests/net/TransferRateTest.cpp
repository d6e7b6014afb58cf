#include "net/TransferRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Dravik {
namespace {

using std::chrono::milliseconds;

struct Report {
    double bytes;
    int ms;
};

// What a server that limits its rate sends, as the transfer reports it: `burst` bytes every `period` ms
// (and one burst at once, as nginx allows a second's worth up front), with a report at each burst and one
// at each `idle` ms while nothing comes, never closer than 500 ms.
std::vector<Report> throttled(double burst, int period, int idle, int duration) {
    std::vector<int> moments;
    for (int t = 0; t <= duration; t += period)
        moments.push_back(t + 3);
    std::vector<int> calls = moments;
    for (int t = idle; t <= duration; t += idle)
        calls.push_back(t + 170);
    std::sort(calls.begin(), calls.end());
    std::vector<Report> reports;
    int last = 0;
    double received = 0;
    double reported = 0;
    std::size_t next = 0;
    for (int call : calls) {
        while (next < moments.size() && moments[next] <= call) {
            received += burst;
            ++next;
        }
        if (call - last < 500)
            continue;
        reports.push_back({received - reported, call - last});
        reported = received;
        last = call;
    }
    return reports;
}

struct Case {
    std::string name;
    std::vector<Report> reports;
    // Every speed read once the reports cover this long lies within `tolerance` of `rate`.
    int settledAfterMs;
    double rate;
    double tolerance;
};

// The speed holds close to what the line gives however the bytes bunch up, and follows a change of the line
// within the window.
TEST(TransferRate, HoldsTheLinesRateThroughBursts) {
    std::vector<Report> change = throttled(150 * 1024 / 4.0, 250, 1000, 10000);
    for (const Report& report : throttled(12 * 1024, 1000, 1000, 10000))
        change.push_back(report);
    const std::vector<Case> cases = {
        {"12 KiB/s in one burst a second", throttled(12 * 1024, 1000, 1000, 20000), 6000, 12 * 1024, 0.2},
        {"150 KiB/s in four bursts a second", throttled(150 * 1024 / 4.0, 250, 1000, 20000), 6000, 150 * 1024,
         0.2},
        {"a steady line, reported every 500 ms", std::vector<Report>(40, {50000, 500}), 0, 100000, 0.001},
        {"reports late under load", std::vector<Report>(20, {150000, 1500}), 0, 100000, 0.001},
        {"150 KiB/s, then 12 KiB/s", change, 10000 + 6000, 12 * 1024, 0.2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TransferRate rate;
        int covered = 0;
        for (const Report& report : row.reports) {
            rate.add(report.bytes, milliseconds(report.ms));
            covered += report.ms;
            if (covered >= row.settledAfterMs) {
                EXPECT_NEAR(rate.bytesPerSecond(), row.rate, row.rate * row.tolerance)
                    << "after " << covered << " ms";
            }
        }
    }
}

TEST(TransferRate, StartsAtNothingAndStartsAgainAfterAReset) {
    TransferRate rate;
    EXPECT_EQ(rate.bytesPerSecond(), 0.0);
    // Bytes within one tick of the clock wait for the time that carries them.
    rate.add(1000, milliseconds(0));
    EXPECT_EQ(rate.bytesPerSecond(), 0.0);
    rate.add(1000, milliseconds(500));
    EXPECT_DOUBLE_EQ(rate.bytesPerSecond(), 4000.0);
    rate.add(3000, milliseconds(0));
    EXPECT_DOUBLE_EQ(rate.bytesPerSecond(), 10000.0);
    // A stall shows as a falling speed, not as the last burst.
    for (int i = 0; i < 10; ++i)
        rate.add(0, milliseconds(1000));
    EXPECT_DOUBLE_EQ(rate.bytesPerSecond(), 0.0);
    rate.reset();
    rate.add(300, milliseconds(600));
    EXPECT_DOUBLE_EQ(rate.bytesPerSecond(), 500.0);
}

} // namespace
} // namespace Dravik
