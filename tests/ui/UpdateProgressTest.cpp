/*
 * Replays scripted updates into UpdateProgress and compares the line of text it ends with. Each
 * row of the table holds a language, the archive sizes and a list of steps; small helpers build
 * the steps and `+` joins them. The times are handed in as offsets from a starting point, so a
 * download of 20 seconds is replayed without waiting.
 */
#include "ui/wx/UpdateProgress.h"

#include "core/Localise.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Dravik {
namespace {

using Clock = UpdateProgress::Clock;
constexpr double MB = 1024.0 * 1024.0;

// What the window hears during an update, reduced to the overall line's inputs.
struct Step {
    enum Kind { Archive, Bytes, Over } kind;
    double done = 0, total = 0, speed = 0;
    // Milliseconds since the start of the row's replay. Only Bytes steps use it.
    int atMs = 0;
};

Step archive() {
    return {Step::Archive};
}
Step bytes(double done, double total, double speed, int atMs) {
    return {Step::Bytes, done, total, speed, atMs};
}
Step over() {
    return {Step::Over};
}

// A steady download of `total` bytes at `speed`, reported every 500 ms from `fromMs` for `forMs`, starting at
// `startBytes`.
std::vector<Step> steady(double startBytes, double total, double speed, int fromMs, int forMs) {
    std::vector<Step> steps;
    // Both ends are included: 2000 ms gives five reports, at 0, 500, 1000, 1500 and 2000, and 0 ms
    // gives a single one. The last report stands at startBytes + speed * forMs / 1000.
    for (int t = 0; t <= forMs; t += 500)
        steps.push_back(bytes(startBytes + speed * t / 1000.0, total, speed, fromMs + t));
    return steps;
}

// `first` is taken by value and extended, so the lists being joined stay unchanged. A row has to
// begin with a std::vector<Step>, as a bare brace list can't be an operand.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct Case {
    std::string name;
    int language;
    // One entry per archive, in bytes; -1 stands for a size not known yet.
    std::vector<std::int64_t> sizes;
    std::vector<Step> steps;
    std::string line;
};

TEST(UpdateProgress, TellsTheWholeUpdate) {
    const std::int64_t hundred = static_cast<std::int64_t>(100 * MB);
    // A burst then nothing, again and again: no estimate settles on it.
    std::vector<Step> bursty;
    // The bytes grow evenly by 1,000,000 a second, while the reported speed jumps between 8 MB and
    // 0.1 MB. The last report is 1,048,576 + 20,000,000 bytes, which is the 20.07 MB the row
    // expects.
    for (int t = 0; t <= 20000; t += 500)
        bursty.push_back(bytes(MB + t * 1000.0, 100 * MB, (t / 500) % 2 == 0 ? 8 * MB : 0.1 * MB, t));
    // Worked numbers: 14 MB of 300 MB at 1 MB/s leaves 286 s, shown as 5 min. In the second
    // archive, 100 + 20 + 12 MB make 132, and the remaining 168 MB at 2 MB/s take 84 s, shown as 2
    // min. With sizes learned on the way, 40 + 10 + 20 MB make 70 of 40 + 120 MB, and 90 MB at 4
    // MB/s take 22.5 s, shown as 25 s.
    const std::vector<Case> cases = {
        {"nothing started", 0, {hundred, hundred, hundred}, {}, ""},
        {"the first archive begins",
         0,
         {hundred, hundred, hundred},
         {archive(), bytes(0, 100, 0, 0)},
         "1 of 3 \xC2\xB7 0 B of 300 MB"},
        {"the estimate waits until it has settled",
         0,
         {hundred, hundred, hundred},
         std::vector<Step>{archive()} + steady(10 * MB, 100 * MB, MB, 0, 2000),
         "1 of 3 \xC2\xB7 12 MB of 300 MB"},
        {"a settled estimate, rounded up to the minute",
         0,
         {hundred, hundred, hundred},
         std::vector<Step>{archive()} + steady(10 * MB, 100 * MB, MB, 0, 4000),
         "1 of 3 \xC2\xB7 14 MB of 300 MB \xC2\xB7 about 5 min left"},
        {"the second archive after the first ended",
         0,
         {hundred, hundred, hundred},
         std::vector<Step>{archive(), bytes(100, 100, 0, 0), archive()} +
             steady(20 * MB, 100 * MB, 2 * MB, 1000, 6000),
         "2 of 3 \xC2\xB7 132 MB of 300 MB \xC2\xB7 about 2 min left"},
        {"seconds when little is left",
         0,
         {hundred},
         std::vector<Step>{archive()} + steady(60 * MB, 100 * MB, 2 * MB, 0, 5000),
         "70 MB of 100 MB \xC2\xB7 about 15 s left"},
        {"sizes not known before their downloads",
         0,
         {-1, -1},
         std::vector<Step>{archive()} + steady(10 * MB, 40 * MB, MB, 0, 5000),
         "1 of 2 \xC2\xB7 15 MB"},
        {"the last size known once its download announces it",
         0,
         {-1, -1},
         std::vector<Step>{archive(), bytes(39 * MB, 40 * MB, MB, 0), bytes(100, 100, 0, 500), archive()} +
             steady(10 * MB, 120 * MB, 4 * MB, 1000, 5000),
         "2 of 2 \xC2\xB7 70 MB of 160 MB \xC2\xB7 about 25 s left"},
        {"a bursty line gives no estimate",
         0,
         {hundred},
         std::vector<Step>{archive()} + bursty,
         "20.07 MB of 100 MB"},
        {"downloads over: no time left",
         0,
         {hundred},
         std::vector<Step>{archive()} + steady(60 * MB, 100 * MB, 2 * MB, 0, 5000) +
             std::vector<Step>{bytes(100, 100, 0, 5500), over()},
         "100 MB of 100 MB"},
        {"in French",
         1,
         {hundred, hundred, hundred},
         std::vector<Step>{archive()} + steady(10 * MB, 100 * MB, MB, 0, 4000),
         "1 sur 3 \xC2\xB7 14 Mo sur 300 Mo \xC2\xB7 encore environ 5 min"},
        {"in German, with the decimal comma",
         3,
         {hundred, hundred},
         std::vector<Step>{archive()} + steady(1.5 * MB, 100 * MB, MB / 10, 0, 0),
         "1 von 2 \xC2\xB7 1,5 MB von 200 MB"},
    };
    for (const Case& row : cases) {
        // Names the row in a failure message, since the rows share one check and a failed one does
        // not stop the rest.
        SCOPED_TRACE(row.name);
        setLanguageIndex(row.language);
        // A fresh object for each row, so no speeds or sizes carry over from the row before.
        UpdateProgress progress;
        progress.start(row.sizes);
        const Clock::time_point start = Clock::now();
        for (const Step& step : row.steps) {
            if (step.kind == Step::Archive)
                progress.nextArchive();
            else if (step.kind == Step::Over)
                progress.downloadsOver();
            else
                progress.progress(step.done, step.total, step.speed,
                                  start + std::chrono::milliseconds(step.atMs));
        }
        // Only the text after the last step is compared; what the line showed on the way is not
        // checked.
        EXPECT_EQ(progress.text(), row.line);
    }
    // The language is global to the process, so it goes back to index 0 for tests that run after
    // this one.
    setLanguageIndex(0);
}

} // namespace
} // namespace Dravik
