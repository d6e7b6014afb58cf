/*
 * Supplies the Linux values of the statistics report from system calls, sysfs, the X server and
 * the environment. collect() runs the read steps, which write their results straight into the
 * object's fields. The file helpers give an empty string when a file cannot be read, so a missing
 * source leaves an empty value instead of stopping the report. The screen step joins two sources:
 * sysfs names the graphics card, X gives the sizes. The language and time zone functions are
 * static and hand their result back without touching any field.
 */
#include "system/HardwareInformationHelper.h"

#include "system/VolumeSpace.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

// Last: Xlib defines short macro names (None, Status, Bool).
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

// The leading release numbers of the kernel, each followed by a dot: "6.1.0-13-amd64" gives "6.1.0.".
std::string releaseNumbers(const std::string& release) {
    std::string result;
    std::size_t position = 0;
    while (position < release.size() && std::isdigit(static_cast<unsigned char>(release[position]))) {
        std::size_t end = position;
        while (end < release.size() && std::isdigit(static_cast<unsigned char>(release[end])))
            ++end;
        result += release.substr(position, end - position) + ".";
        // The first character that is neither digit nor dot ends the scan, so the "-13" of the
        // example is left out. A release that does not start with a digit gives an empty string.
        if (end >= release.size() || release[end] != '.')
            break;
        position = end + 1;
    }
    return result;
}

// A value of an os-release file, which follows the shell's quoting.
std::string unquote(const std::string& value) {
    if (value.empty() || (value.front() != '"' && value.front() != '\''))
        return value;
    const char quote = value.front();
    std::string result;
    for (std::size_t i = 1; i < value.size(); ++i) {
        char c = value[i];
        // Text after the closing quote is dropped; without a closing quote the rest of the value
        // is kept.
        if (c == quote)
            break;
        // Inside double quotes a backslash escapes only these four characters and otherwise stays
        // in the text. Single quotes take everything literally.
        if (quote == '"' && c == '\\' && i + 1 < value.size()) {
            char next = value[i + 1];
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                result += next;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

// The first file that opens decides, even when it has no PRETTY_NAME line; later files are tried
// only when the earlier ones cannot be opened.
std::string prettyName(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::ifstream stream(file);
        if (!stream)
            continue;
        std::string line;
        while (std::getline(stream, line)) {
            const std::string key = "PRETTY_NAME=";
            if (line.compare(0, key.size(), key) == 0)
                return unquote(line.substr(key.size()));
        }
        return "";
    }
    return "";
}

std::string firstLine(const fs::path& path) {
    std::ifstream stream(path);
    std::string line;
    std::getline(stream, line);
    return line;
}

// The first DRM card (card0 before card1; connectors and render nodes are not cards), named by its
// driver and its PCI identifier when it has one: "i915 (8086:3E92)".
std::string firstDrmDeviceName(const std::string& sysRoot) {
    std::error_code error;
    fs::path folder = fs::path(sysRoot) / "class" / "drm";
    long bestNumber = -1;
    fs::path best;
    // With the error code a missing folder ends the loop instead of throwing, and bestNumber stays
    // -1.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // The length test matters because all_of is true for an empty range: a bare "card" would
        // otherwise pass as a number. "card0-eDP-1" fails the digit test below.
        if (name.size() <= 4 || name.compare(0, 4, "card") != 0)
            continue;
        std::string digits = name.substr(4);
        if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        // Folder order is unspecified, so the lowest number is searched for, compared as a number:
        // card2 comes before card10.
        long number = std::strtol(digits.c_str(), nullptr, 10);
        if (bestNumber < 0 || number < bestNumber) {
            bestNumber = number;
            best = it->path();
        }
    }
    if (bestNumber < 0)
        return "";

    fs::path device = best / "device";
    std::string driver;
    std::string pciId;
    std::ifstream uevent(device / "uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line.compare(0, 7, "DRIVER=") == 0)
            driver = line.substr(7);
        else if (line.compare(0, 7, "PCI_ID=") == 0)
            pciId = line.substr(7);
    }
    // Without a DRIVER line, the last part of the driver link's target is the driver's name.
    if (driver.empty()) {
        fs::path link = fs::read_symlink(device / "driver", error);
        if (!error)
            driver = link.filename().string();
    }
    // The name falls back from product to driver to the card's folder name, so a card that was
    // found always gets a non-empty name.
    std::string product = firstLine(device / "product_name");
    std::string name = !product.empty() ? product : driver;
    if (name.empty())
        name = best.filename().string();
    if (!pciId.empty())
        name += " (" + pciId + ")";
    return name;
}

// unique_ptr skips its deleter for a null pointer, so a failed XOpenDisplay never reaches
// XCloseDisplay.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The active outputs of every X screen, in the server's order. A private connection, opened and closed
// here on the calling thread, shares nothing with the GUI toolkit's own connection.
std::vector<HardwareInformationHelper::DisplayDevice> xDisplays(const std::string& name) {
    std::vector<HardwareInformationHelper::DisplayDevice> devices;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (!display)
        return devices;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    bool randr = XRRQueryExtension(display.get(), &eventBase, &errorBase) &&
                 XRRQueryVersion(display.get(), &major, &minor);
    // 1.5 becomes 105 and 1.3 becomes 103; 0 means no RandR and selects the last branch below.
    int version = randr ? major * 100 + minor : 0;

    for (int screen = 0; screen < ScreenCount(display.get()); ++screen) {
        Window root = RootWindow(display.get(), screen);
        if (version >= 105) {
            int count = 0;
            XRRMonitorInfo* monitors = XRRGetMonitors(display.get(), root, True, &count);
            for (int i = 0; i < count; ++i)
                devices.push_back({monitors[i].width, monitors[i].height, ""});
            if (monitors != nullptr)
                XRRFreeMonitors(monitors);
        } else if (version >= 103) {
            // The "Current" call returns the configuration the server already knows, without the
            // slow probing of outputs.
            XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display.get(), root);
            if (resources == nullptr)
                continue;
            for (int i = 0; i < resources->ncrtc; ++i) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(display.get(), resources, resources->crtcs[i]);
                if (crtc == nullptr)
                    continue;
                // A controller without outputs is skipped. One with outputs but no mode is listed
                // as 0 x 0, which applyDisplayDevices() does not count.
                if (crtc->noutput > 0)
                    devices.push_back({static_cast<std::int32_t>(crtc->mode != None ? crtc->width : 0),
                                       static_cast<std::int32_t>(crtc->mode != None ? crtc->height : 0), ""});
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeScreenResources(resources);
        } else {
            // Without RandR 1.3 the whole X screen is one device, however many monitors it spans.
            devices.push_back(
                {DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen), ""});
        }
    }
    return devices;
}

} // namespace

bool HardwareInformationHelper::readOsVersion() {
    struct utsname names {};
    if (uname(&names) == 0)
        osVersion = releaseNumbers(names.release);
    osSubVersion = prettyName(sources.osReleaseFiles);
    return true;
}

bool HardwareInformationHelper::readMachine() {
    struct timespec resolution {};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) {
        // A resolution of 1 ns gives 1000000000 ticks per second, 4000000 ns gives 250. The test
        // for zero guards the division.
        std::int64_t nanoseconds = std::int64_t(resolution.tv_sec) * 1000000000 + resolution.tv_nsec;
        if (nanoseconds > 0)
            cpuFrequency = 1000000000 / nanoseconds;
    }
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (processors > 0)
        cpuCount = static_cast<std::int32_t>(processors);
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    // Both factors are widened before multiplying, so a 32-bit long cannot overflow: 4194304 pages
    // of 4096 bytes are 17179869184 bytes.
    if (pages > 0 && pageSize > 0)
        memorySize = std::uint64_t(pages) * std::uint64_t(pageSize);

    VolumeSpace volume;
    std::error_code error;
    // Throwing here ends collect() before the language, time zone and screens are read.
    if (!queryVolumeSpace(".", volume, error))
        throw fs::filesystem_error("statvfs", fs::path("."), error);
    diskSize = volume.capacity;
    return true;
}

bool HardwareInformationHelper::readScreens() {
    std::string card = firstDrmDeviceName(sources.sysRoot);
    std::vector<DisplayDevice> devices = xDisplays(sources.display);
    for (DisplayDevice& device : devices)
        device.adapter = card;
    applyDisplayDevices(devices);
    // With no X server the device list is empty and sets no adapter, so the card found in sysfs is
    // stored here.
    if (graphicsCard.empty())
        graphicsCard = card;
    return true;
}

// The locale environment in the order the C library reads it for messages; no setting, "C" and
// "POSIX" mean American English. The codeset is dropped, a modifier ("@latin") is kept.
std::optional<std::string> HardwareInformationHelper::platformLanguage() {
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty counts as unset, and the search goes on to the next
        // one.
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    std::size_t modifier = name.find('@');
    std::size_t codeset = name.find('.');
    // npos is the largest value, so the comparison also holds when there is no modifier.
    // "sr_RS.UTF-8@latin" has its dot at 5 and its "@" at 11; erasing 6 characters leaves
    // "sr_RS@latin", which readLanguageAndTimeZone() refuses for its length.
    if (codeset != std::string::npos && codeset < modifier)
        name.erase(codeset, modifier == std::string::npos ? std::string::npos : modifier - codeset);
    // Tested after the codeset is gone, so "C.UTF-8" counts as "C" too.
    if (name.empty() || name == "C" || name == "POSIX")
        return std::string("en_US");
    return name;
}

// The standard offset: of two dates half a year apart, the one outside daylight saving time.
float HardwareInformationHelper::platformTimeZoneDifference() {
    tzset();
    time_t now = time(nullptr);
    struct tm today {};
    localtime_r(&now, &today);
    // Today's offset stands when neither probe below finds standard time.
    long offset = today.tm_gmtoff;
    // January is standard time in the north and July in the south: Paris stops at January with
    // 3600, Sydney goes on to July with 36000.
    for (int month : {0, 6}) {
        struct tm probe {};
        probe.tm_year = today.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 1;
        probe.tm_hour = 12;
        // -1 makes mktime work out daylight saving from the zone's rules; the initial 0 would
        // claim standard time.
        probe.tm_isdst = -1;
        time_t when = mktime(&probe);
        struct tm local {};
        if (when != time_t(-1) && localtime_r(&when, &local) != nullptr && local.tm_isdst == 0) {
            offset = local.tm_gmtoff;
            break;
        }
    }
    // tm_gmtoff is in seconds east of UTC: 19800 gives 5.5.
    return static_cast<float>(offset) / 3600.0f;
}

} // namespace Dravik
