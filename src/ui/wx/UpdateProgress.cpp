#include "ui/wx/UpdateProgress.h"

#include "core/Localise.h"
#include "ui/wx/wxTexts.h"

#include <algorithm>
#include <cmath>

namespace Dravik {

namespace {

// Estimates over this long, agreeing within the tolerance, make a settled estimate.
constexpr std::chrono::seconds settling{3};
constexpr double tolerance = 0.2;

std::string filled(const char* localisedText, const std::string& first, const std::string& second = {}) {
    std::string text = localise(localisedText);
    if (std::size_t at = text.find("%1%"); at != std::string::npos)
        text.replace(at, 3, first);
    if (std::size_t at = text.find("%2%"); at != std::string::npos)
        text.replace(at, 3, second);
    return text;
}

// "20 s", "3 min", "1 h 5 min": rounded up, as precise as an estimate deserves.
std::string duration(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(seconds));
    if (whole < 60)
        return std::to_string(std::max(5LL, (whole + 4) / 5 * 5)) + " s";
    const long long minutes = (whole + 59) / 60;
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

} // namespace

void UpdateProgress::start(std::vector<std::int64_t> archiveSizes) {
    clear();
    for (std::int64_t size : archiveSizes)
        sizes.push_back(size >= 0 ? static_cast<double>(size) : -1.0);
    done.assign(sizes.size(), 0.0);
    running = !sizes.empty();
}

void UpdateProgress::nextArchive() {
    if (!running || current + 1 >= static_cast<int>(sizes.size()))
        return;
    ++current;
    downloading = true;
}

void UpdateProgress::progress(double bytes, double total, double speed, Clock::time_point now) {
    if (!running || current < 0)
        return;
    auto index = static_cast<std::size_t>(current);
    if (bytes == total) {
        // The end of the archive; the launcher reports it without its byte counts.
        if (sizes[index] < 0 && done[index] > 0)
            sizes[index] = done[index];
        done[index] = std::max(sizes[index], 0.0);
        return;
    }
    // Each download starts with a reset to nothing: not a count of bytes.
    if (bytes <= 0)
        return;
    if (sizes[index] < 0 && total > 0)
        sizes[index] = total;
    done[index] = bytes;

    const double all = totalBytes();
    if (all < 0 || speed <= 0 || !downloading) {
        finishes.clear();
        shownSecondsLeft = -1;
        return;
    }
    const double left = std::max(0.0, all - doneBytes()) / speed;
    const auto finish =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(left));
    finishes.emplace_back(now, finish);
    while (finishes.size() > 2 && now - finishes[1].first >= settling)
        finishes.pop_front();
    // Settled when the estimates of the last few seconds all name about the same end; once shown, it stays
    // unless they drift twice as far apart.
    const bool shown = shownSecondsLeft >= 0;
    shownSecondsLeft = -1;
    if (now - finishes.front().first < settling)
        return;
    auto [earliest, latest] = std::minmax_element(
        finishes.begin(), finishes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const double spread = std::chrono::duration<double>(latest->second - earliest->second).count();
    if (spread <= (shown ? 2 : 1) * tolerance * std::max(left, 5.0))
        shownSecondsLeft = left;
}

void UpdateProgress::downloadsOver() {
    downloading = false;
    finishes.clear();
    shownSecondsLeft = -1;
}

void UpdateProgress::clear() {
    sizes.clear();
    done.clear();
    current = -1;
    running = false;
    downloading = false;
    finishes.clear();
    shownSecondsLeft = -1;
}

double UpdateProgress::doneBytes() const {
    double sum = 0;
    for (double bytes : done)
        sum += bytes;
    return sum;
}

double UpdateProgress::totalBytes() const {
    double sum = 0;
    for (double size : sizes) {
        if (size < 0)
            return -1;
        sum += size;
    }
    return sum;
}

std::string UpdateProgress::text() const {
    if (!running || current < 0)
        return {};
    std::vector<std::string> parts;
    // One archive needs no count.
    if (sizes.size() > 1)
        parts.push_back(filled(Texts::countOf, std::to_string(current + 1), std::to_string(sizes.size())));
    const double all = totalBytes();
    if (all >= 0)
        parts.push_back(filled(Texts::countOf, formatSizeInText(doneBytes()), formatSizeInText(all)));
    else
        parts.push_back(formatSizeInText(doneBytes()));
    if (shownSecondsLeft >= 0)
        parts.push_back(filled(Texts::timeLeft, duration(shownSecondsLeft)));
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : " \xC2\xB7 ") + part;
    return line;
}

} // namespace Dravik
