#pragma once

#include "support/ServerProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Test {

// The python3 forward proxy of tampering_proxy.py on 127.0.0.1 with an ephemeral port: fetches what a
// client asks for from the server named in the request and changes the answers of the paths given as
// rules, with a Content-Length that matches the changed body. A client reaches it as its HTTP proxy.
//
//     TamperingProxy proxy({TamperingProxy::flip("/files/p11.7z", 500)});
class TamperingProxy {
public:
    struct Rule {
        std::string path;
        std::string action;
        // JSON text of the action's argument.
        std::string argument;
        // Only the first `times` answers of the path are changed; 0: all of them.
        int times = 0;
    };
    static Rule flip(const std::string& path, std::int64_t offset, int times = 0);
    // The byte inverted and the four after it set so that the body keeps its CRC-32.
    static Rule forge(const std::string& path, std::int64_t offset, int times = 0);
    static Rule append(const std::string& path, std::int64_t bytes, int times = 0);
    static Rule replace(const std::string& path, const std::filesystem::path& file, int times = 0);
    static Rule status(const std::string& path, int code, int times = 0);
    static Rule substitute(const std::string& path, const std::string& from, const std::string& to,
                           int times = 0);

    struct Answer {
        std::string path;
        // The rule's action, or "-" for an answer passed on unchanged.
        std::string action;
        std::int64_t bodyBytes = 0;
    };

    explicit TamperingProxy(const std::vector<Rule>& rules);
    ~TamperingProxy();
    TamperingProxy(const TamperingProxy&) = delete;
    TamperingProxy& operator=(const TamperingProxy&) = delete;

    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    // Answers sent so far.
    std::vector<Answer> answers(std::size_t minCount = 0,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    TempFolder folder{"dravik-tampering"};
    ServerProcess process;
    int port_ = 0;
};

} // namespace Dravik::Test
