#pragma once

#include <filesystem>
#include <string>

namespace Dravik::Test {

// A certificate authority and server certificates made with the openssl program for HTTPS tests:
// `ca` signs `server` (valid for 127.0.0.1); `rogue` is a CA of its own that signs `rogueServer`.
struct TestCertificates {
    struct Pair {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };

    // Writes everything under folder; ok is false when openssl failed.
    explicit TestCertificates(const std::filesystem::path& folder);

    bool ok = false;
    Pair ca;
    Pair server;
    Pair rogue;
    Pair rogueServer;
    // Signed by ca but for another host name.
    Pair otherHost;
};

} // namespace Dravik::Test
