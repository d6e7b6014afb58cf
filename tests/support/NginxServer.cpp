/*
 * Writes an nginx configuration into a temporary folder, runs nginx on it as a child process and
 * publishes the port only after the server has answered. Both constructors end in start(), which
 * leaves port_ at 0 when nothing came up, so started() has to be checked before url() means
 * anything. The port stays reserved for the object's whole life, which lets a repeated attempt use
 * the same number. The logs are files in that folder and can still be read after stop().
 */
#include "support/NginxServer.h"

#include "support/Sandbox.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik::Test {

NginxServer::NginxServer(const fs::path& root) : NginxServer(Config{root, {}, {}, {}}) {}

NginxServer::NginxServer(Config given) : config(std::move(given)) {
    start();
}

NginxServer::~NginxServer() {
    stop();
}

void NginxServer::start() {
    const fs::path& p = folder.path();
    // The temp paths configured below point at these folders instead of nginx's built-in
    // locations, which an ordinary user often cannot write.
    for (const char* sub : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        fs::create_directories(p / sub);
    const bool tls = !config.certificateFile.empty();
    fs::path root = fs::absolute(config.root);

    const int port = reservation.port();
    const std::string token = uniqueToken();
    // A reservation that failed gives port 0 and skips the loop, and a successful start ends it
    // through port_.
    for (int attempt = 0; attempt < 3 && port_ == 0 && port != 0; ++attempt) {
        std::ostringstream conf;
        // Without a daemon or a master, nginx stays the very process that was forked, so the pid
        // that is polled, signalled and reaped is the server itself. A daemon's first process
        // would exit at once and look like a failed start.
        conf << "daemon off;\n"
             << "master_process off;\n"
             << "worker_processes 1;\n"
             << "pid " << (p / "nginx.pid").string() << ";\n"
             << "error_log " << (p / "error.log").string() << " warn;\n"
             << "events { worker_connections 256; }\n"
             << "http {\n"
             << "  log_format dravik '$request_method $uri $status range=$http_range "
                "bytes=$body_bytes_sent';\n"
             << "  access_log " << (p / "access.log").string() << " dravik;\n"
             << "  client_body_temp_path " << (p / "client_body").string() << ";\n"
             << "  proxy_temp_path " << (p / "proxy").string() << ";\n"
             << "  fastcgi_temp_path " << (p / "fastcgi").string() << ";\n"
             << "  uwsgi_temp_path " << (p / "uwsgi").string() << ";\n"
             << "  scgi_temp_path " << (p / "scgi").string() << ";\n"
             << "  types { text/html html; text/xml xml; application/rss+xml rss; text/plain txt; }\n"
             << "  default_type application/octet-stream;\n"
             << "  sendfile on;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port << (tls ? " ssl" : "") << ";\n"
             << "    server_name localhost;\n";
        if (tls)
            conf << "    ssl_certificate " << fs::absolute(config.certificateFile).string() << ";\n"
                 << "    ssl_certificate_key " << fs::absolute(config.keyFile).string() << ";\n";
        // The exact match on the token path wins over "/", and its access_log off keeps the
        // start-up probes out of the lines accessLog() counts.
        conf << "    root " << root.string() << ";\n"
             << "    location / { }\n"
             << "    location = /dravik-fixture-token { access_log off; return 200 \"" << token << "\"; }\n"
             << config.extraServerConfig << "\n"
             << "  }\n"
             << "}\n";
        writeFile(p / "nginx.conf", conf.str());
        if (!process.start({"nginx", "-p", p.string() + "/", "-c", (p / "nginx.conf").string(), "-e",
                            (p / "error.log").string()},
                           p / "nginx.out"))
            continue;
        // HTTP/1.0 makes nginx close the connection after answering, so exchange() returns at once
        // instead of waiting for its receive timeout.
        const std::string probe = "GET /dravik-fixture-token HTTP/1.0\r\nHost: localhost\r\n\r\n";
        // A plain-text probe cannot fetch the token over TLS, so there an accepted connection has
        // to do.
        if (tls ? process.waitForPort(port)
                : process.waitUntil([&] { return exchange(port, probe).find(token) != std::string::npos; }))
            port_ = port;
        else
            process.stop();
    }
}

void NginxServer::stop() {
    process.stop();
    port_ = 0;
}

std::string NginxServer::url(const std::string& path) const {
    std::string scheme = config.certificateFile.empty() ? "http" : "https";
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> NginxServer::accessLog(std::size_t minLines,
                                                std::chrono::milliseconds timeout) const {
    return readLogLines(folder.path() / "access.log", minLines, timeout);
}

std::string NginxServer::errorLog() const {
    return readFile(folder.path() / "error.log");
}

} // namespace Dravik::Test
