/*
 * Runs a squid that lets through only one authenticated user. The constructor first makes the
 * password file, then writes a configuration, starts squid and probes it, up to three times; only
 * a proven answer sets port_, so any failure leaves started() false. The log readers work on files
 * squid writes into the temporary folder, which is why they need the object alive.
 */
#include "support/SquidServer.h"

#include "support/Sandbox.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik::Test {

SquidServer::SquidServer(const std::string& user, const std::string& password) {
    const fs::path& p = folder.path();
    // squid started by root works as its own user: it must reach its files and write its logs.
    fs::permissions(p, fs::perms::all);
    fs::path hashFile = p / "hash";
    if (runProgram({"openssl", "passwd", "-apr1", password}, hashFile) != 0)
        return;
    std::string hash = readFile(hashFile);
    // The hash must end without its line break, because the password file holds one "user:hash"
    // line and the break is added below.
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    writeFile(p / "passwd", user + ":" + hash + "\n");

    const int port = reservation.port();
    // The token becomes visible_hostname in the configuration and is what the readiness probe
    // looks for in the answer.
    const std::string token = uniqueToken();
    for (int attempt = 0; attempt < 3 && port_ == 0 && port != 0; ++attempt) {
        std::ostringstream conf;
        // The http_access rules apply in order, first match first: a request without valid
        // credentials is challenged at the allow rule, and "deny all" closes the list.
        conf << "http_port 127.0.0.1:" << port << "\n"
             << "pid_filename " << (p / "squid.pid").string() << "\n"
             << "access_log stdio:" << (p / "access.log").string() << "\n"
             << "cache_log " << (p / "cache.log").string() << "\n"
             << "cache_store_log none\n"
             << "cache deny all\n"
             << "cache_mem 8 MB\n"
             << "coredump_dir " << p.string() << "\n"
             << "shutdown_lifetime 0 seconds\n"
             << "pinger_enable off\n"
             << "dns_nameservers 127.0.0.1\n"
             << "visible_hostname " << token << "\n"
             << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << (p / "passwd").string() << "\n"
             << "auth_param basic children 1 startup=1 idle=1\n"
             << "auth_param basic realm kelto\n"
             << "acl authenticated proxy_auth REQUIRED\n"
             << "http_access allow authenticated\n"
             << "http_access deny all\n";
        writeFile(p / "squid.conf", conf.str());
        for (const char* name : {"squid.conf", "passwd"})
            fs::permissions(p / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
        // With -N squid stays in the foreground, so the started process is squid itself and
        // process.stop() reaches it.
        if (!process.start({"squid", "-N", "-f", (p / "squid.conf").string()}, p / "squid.out"))
            continue;
        // Squid names itself in every answer: its refusal of this request proves it is this test's.
        const std::string probe = "GET http://dravik-fixture-probe.invalid/ HTTP/1.0\r\n\r\n";
        // The probe carries no credentials, so it gets an error page and is not forwarded. Each
        // attempt may take 30 seconds, so a squid that never answers costs about 90 in all.
        if (process.waitUntil([&] { return exchange(port, probe).find(token) != std::string::npos; },
                              std::chrono::seconds(30)))
            port_ = port;
        else
            process.stop();
    }
}

SquidServer::~SquidServer() {
    process.stop();
}

std::vector<std::string> SquidServer::accessLog(std::size_t minLines,
                                                std::chrono::milliseconds timeout) const {
    return readLogLines(folder.path() / "access.log", minLines, timeout,
                        {"error:transaction-end-before-headers", "dravik-fixture-probe"});
}

std::string SquidServer::cacheLog() const {
    return readFile(folder.path() / "cache.log");
}

} // namespace Dravik::Test
