#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace Dravik {

// Everything a transfer reads from outside: proxy, certificates, time-outs. Players get the options
// store's values; tests hand a client loopback proxies and short time-outs through a source of their own.
struct TransferSettings {
    // Proxy types as the options store keeps them.
    static constexpr int proxyHttp = 1;
    static constexpr int proxySocks4 = 2;
    static constexpr int proxySocks5 = 3;

    bool proxyEnabled = false;
    int proxyType = proxySocks5;
    std::string proxyUrl;
    int proxyPort = 0;
    std::string proxyLogin;
    // Clear text, handed to libcurl only; never logged.
    std::string proxyPassword;

    // Client certificate; no certificate option at all while it is empty.
    std::string certificatePath;
    std::string keyPassPhrase;
    // Relative to the working folder: the CA that signs the update servers.
    std::string caFile = "KeltoTeamCA.pem";

    // Limits the connection set-up only; a large download takes as long as it needs.
    std::chrono::milliseconds connectTimeout{5000};
    // A transfer slower than 1 byte/s for this long ends with result 28 and is retried.
    std::chrono::seconds stallTime{60};
    std::chrono::milliseconds progressInterval{500};
    long maxRedirects = 30;

    // Text documents (configuration, feed): read at most this much, within this time.
    std::int64_t documentLimit = 4 * 1024 * 1024;
    std::chrono::milliseconds documentDeadline{60000};
    // A file with a known size (a signed archive or launcher) must arrive by a deadline: what is left of
    // it at this floor rate, plus the grace (connection, a slow start). 16 KiB/s and 5 minutes: a 1 GiB
    // archive may take about 18 hours, a trickling server no longer holds a download for ever.
    std::int64_t floorRate = 16 * 1024;
    std::chrono::milliseconds deadlineGrace{5 * 60 * 1000};
    // A download into a file stops before the volume's free space falls under this.
    std::int64_t freeSpaceMargin = 64 * 1024 * 1024;

    // The proxy of the options store (none while the store does not exist).
    static TransferSettings fromOptions();
};

// Called at the start of every operation, on the transfer's thread.
using TransferSettingsSource = std::function<TransferSettings()>;

} // namespace Dravik
