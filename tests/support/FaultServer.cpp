/*
 * Runs fault_server.py as a child process and talks to it through files in a temporary folder: the
 * chaos plan goes in, the port comes back, and requests and decisions are read from tab-separated
 * records. A port of 0 stands for a server that is not running.
 */
#include "support/FaultServer.h"

#include "support/Sandbox.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik::Test {

namespace {

// Each pair of digits becomes one byte: "4142" gives "AB". An odd last digit is dropped, and a
// pair such as "zz" makes std::stoi throw.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

FaultServer::FaultServer(const fs::path& root, const std::string& faults, const std::string& chaosPlan) {
    const fs::path& p = folder.path();
    fs::path portFile = p / "port";
    std::vector<std::string> chaos;
    if (!chaosPlan.empty()) {
        writeFile(p / "chaos.json", chaosPlan);
        // Without a plan these arguments are left out, and decisions() returns an empty list when
        // there is no file to read.
        chaos = {"--chaos", (p / "chaos.json").string(), "--decisions", (p / "decisions.tsv").string()};
    }
    std::vector<std::string> arguments = {
        "--root",      fs::absolute(root).string(), "--record", (p / "requests.tsv").string(),
        "--port-file", portFile.string(),           "--faults", faults};
    arguments.insert(arguments.end(), chaos.begin(), chaos.end());
    port_ = process.startPythonServer("fault_server.py", arguments, portFile, p / "server.log");
}

FaultServer::~FaultServer() {
    stop();
}

void FaultServer::stop() {
    process.stop();
    // Makes started() false; the destructor comes through here again after an explicit stop.
    port_ = 0;
}

std::string FaultServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> FaultServer::decisions() const {
    std::vector<std::string> lines;
    std::ifstream in(folder.path() / "decisions.tsv");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<FaultServer::Request> FaultServer::requests(std::size_t minCount,
                                                        std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each round reads the whole record file into a new list, so no request is counted twice.
        std::vector<Request> result;
        std::ifstream in(folder.path() / "requests.tsv");
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> parts;
            std::istringstream fields(line);
            for (std::string part; std::getline(fields, part, '\t');)
                parts.push_back(part);
            // std::getline yields no part after a trailing tab, so a line with an empty last field
            // gives four parts; padding to five keeps parts[4] valid.
            parts.resize(5);
            result.push_back({parts[0], parts[1], parts[2], parts[3], fromHex(parts[4])});
        }
        // At the deadline the list may hold fewer than minCount requests, so callers must check
        // its size. With minCount 0 the first reading is returned at once.
        if (result.size() >= minCount || std::chrono::steady_clock::now() >= deadline)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace Dravik::Test
