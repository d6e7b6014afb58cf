#include "net/TransferRate.h"

namespace Dravik {

void TransferRate::add(double bytes, std::chrono::milliseconds elapsed) {
    if (bytes < 0 || elapsed.count() < 0)
        return;
    // Reports closer together than the clock tells apart count with the one before.
    if (elapsed.count() == 0 && !reports.empty())
        reports.back().bytes += bytes;
    else
        reports.push_back({bytes, elapsed});
    // The oldest report goes once the newer ones cover the window without it.
    std::chrono::milliseconds covered{0};
    for (const Report& report : reports)
        covered += report.elapsed;
    while (reports.size() > 1 && covered - reports.front().elapsed >= window) {
        covered -= reports.front().elapsed;
        reports.pop_front();
    }
}

double TransferRate::bytesPerSecond() const {
    double bytes = 0;
    std::chrono::milliseconds covered{0};
    for (const Report& report : reports) {
        bytes += report.bytes;
        covered += report.elapsed;
    }
    return covered.count() > 0 ? bytes * 1000.0 / static_cast<double>(covered.count()) : 0.0;
}

void TransferRate::reset() {
    reports.clear();
}

} // namespace Dravik
