// The options file "dravik.xml": any content loads (whatever is unreadable takes its default), and what was
// loaded survives a save and a second load unchanged.
#include "FuzzSupport.h"

#include "core/Options.h"

#include <cstdlib>
#include <string>

using namespace Dravik;

namespace {

// Holds copies of the loaded values, so they stay as they were while the same Options object is
// saved and loaded again.
struct Snapshot {
    Options::ProxyOptions proxy;
    bool reportAllowed;
    bool askAgain;
    std::int32_t reportNumber;
    std::string gameName, comment, certifLocation, certifPassword;
    std::optional<Options::DateTime> newsLastDate;
};

// The values are listed in the order of the Snapshot members, because the aggregate is filled by
// position. A new member needs its getter at the same place, and a check in compare.
Snapshot take(const Options& options) {
    return {options.getProxyOptions(),   options.isReportAllowed(),   options.mustAskReport(),
            options.getReportNumber(),   options.getGameName(),       options.getComment(),
            options.getCertifLocation(), options.getCertifPassword(), options.getNewsLastDate()};
}

// Checks field by field, so that the failure message names the setting that changed. The two
// report flags share one check and one name.
void compare(const Snapshot& a, const Snapshot& b) {
    auto check = [](bool same, const char* field) {
        if (!same)
            DravikFuzz::fail("a loaded value changed after save and load", field);
    };
    check(a.proxy.enabled == b.proxy.enabled, "proxy-enabled");
    check(a.proxy.type == b.proxy.type, "proxy-type");
    check(a.proxy.url == b.proxy.url, "proxy-url");
    check(a.proxy.port == b.proxy.port, "proxy-port");
    check(a.proxy.login == b.proxy.login, "proxy-login");
    check(a.proxy.password == b.proxy.password, "proxy-password");
    check(a.reportAllowed == b.reportAllowed && a.askAgain == b.askAgain, "reportAllowed");
    check(a.reportNumber == b.reportNumber, "reportNumber");
    check(a.gameName == b.gameName, "gameName");
    check(a.comment == b.comment, "comment");
    check(a.certifLocation == b.certifLocation, "certif-location");
    check(a.certifPassword == b.certifPassword, "certif-password");
    check(a.newsLastDate == b.newsLastDate, "news-lastdate");
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DravikFuzz::workFolder();
    // No system proxy: the defaults do not depend on the machine the fuzzer runs on.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto path = DravikFuzz::writeInput("dravik.xml", data, size);
    Options& options = Options::instance();
    options.setFilePath(path);
    options.load();
    // Taken before the save, as the second load overwrites the values in this same object.
    Snapshot loaded = take(options);
    if (loaded.proxy.type < 1 || loaded.proxy.type > 3)
        DravikFuzz::fail("proxy type outside 1..3", std::to_string(loaded.proxy.type));

    // The save goes to a second file, so the load after it reads what was written and not the
    // fuzzer's input. The options still point at that file when the reload happens.
    auto saved = DravikFuzz::workFolder() / "saved.xml";
    options.setFilePath(saved);
    if (!options.save())
        DravikFuzz::fail("save failed", saved.string());
    options.load();
    compare(loaded, take(options));
    // The instance is dropped after each input, so that the next one does not start from values
    // left by this one.
    Options::destroy();
    return 0;
}
