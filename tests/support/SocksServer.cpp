/*
 * Runs microsocks as a child process for as long as the object lives. The constructor builds one
 * command line, wrapped in a mount namespace when a private host name is given, and tries it up to
 * three times; port_ stays 0 until the port answers, so a failed start shows only through
 * started().
 */
#include "support/SocksServer.h"

#include "support/Sandbox.h"

#include <unistd.h>

namespace Dravik::Test {

SocksServer::SocksServer(const std::string& user, const std::string& password,
                         const std::string& privateHostName) {
    const int port = reservation.port();
    std::vector<std::string> argv;
    if (!privateHostName.empty()) {
        const std::filesystem::path hosts = folder.path() / "hosts";
        writeFile(hosts, "127.0.0.1 localhost\n127.0.0.1 " + privateHostName + "\n");
        argv = {"unshare", "--mount"};
        // Mounting needs root; for another user, unshare makes a user namespace in which that user
        // counts as root.
        if (::geteuid() != 0)
            argv.push_back("--map-root-user");
        // sh takes the hosts file as $0 and the microsocks command appended below as $@; exec
        // leaves no shell between the test and the proxy.
        argv.insert(argv.end(),
                    {"--", "sh", "-c", "mount --bind \"$0\" /etc/hosts && exec \"$@\"", hosts.string()});
    }
    argv.insert(argv.end(), {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)});
    if (!user.empty())
        argv.insert(argv.end(), {"-u", user, "-P", password});
    // The port is reserved for this test: whatever listens on it is this microsocks.
    for (int attempt = 0; attempt < 3 && port_ == 0 && port != 0; ++attempt) {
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
