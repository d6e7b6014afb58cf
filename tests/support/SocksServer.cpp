#include "support/SocksServer.h"

namespace Dravik::Test {

SocksServer::SocksServer(const std::string& user, const std::string& password) {
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        int port = freeLoopbackPort();
        std::vector<std::string> argv{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
        if (!user.empty())
            argv.insert(argv.end(), {"-u", user, "-P", password});
        if (!process.start(argv, folder.path() / "microsocks.out"))
            continue;
        if (process.waitForPort(port))
            port_ = port;
        else
            process.stop();
    }
}

SocksServer::~SocksServer() {
    stop();
}

void SocksServer::stop() {
    process.stop();
    port_ = 0;
}

} // namespace Dravik::Test
