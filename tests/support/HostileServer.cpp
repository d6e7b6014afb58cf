/*
 * Starts fault_server.py with a table of rules, one behaviour per path, and reads back how much of
 * each body it sent. The rules are written to a file before the process starts, the port comes
 * back through another, and finished answers arrive as records in a third.
 */
#include "support/HostileServer.h"

#include "support/Sandbox.h"

namespace fs = std::filesystem;

namespace Dravik::Test {

// The bound is kept as text because a rule is a line of text: endless("/a", 1024) becomes "/a",
// "endless" and "1024".
HostileServer::Rule HostileServer::endless(const std::string& path, std::int64_t bytes) {
    return {path, "endless", std::to_string(bytes)};
}

HostileServer::Rule HostileServer::trickle(const std::string& path, int seconds) {
    return {path, "trickle", std::to_string(seconds)};
}

HostileServer::HostileServer(const fs::path& root, const std::vector<Rule>& rules) {
    const fs::path& p = folder.path();
    std::string rulesText;
    // Fields are joined without escaping, so none may contain a tab or a line break.
    for (const Rule& rule : rules)
        rulesText += rule.path + "\t" + rule.behaviour + "\t" + rule.argument + "\n";
    writeFile(p / "rules.tsv", rulesText);
    fs::path portFile = p / "port";
    port_ = process.startPythonServer("fault_server.py",
                                      {"--root", fs::absolute(root).string(), "--rules",
                                       (p / "rules.tsv").string(), "--answers", (p / "answers.tsv").string(),
                                       "--record", (p / "requests.tsv").string(), "--port-file",
                                       portFile.string()},
                                      portFile, p / "server.log");
}

HostileServer::~HostileServer() {
    // Ends the process before the temporary folder it works in is destroyed.
    process.stop();
}

std::string HostileServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HostileServer::Answer> HostileServer::answers(std::size_t minCount,
                                                          std::chrono::milliseconds timeout) const {
    // One record a finished answer: path, body bytes.
    std::vector<Answer> result;
    for (const std::vector<std::string>& fields :
         readRecords(folder.path() / "answers.tsv", minCount, timeout)) {
        Answer answer;
        answer.path = fields.size() > 0 ? fields[0] : "";
        // A missing or empty count becomes 0, as std::stoll would throw on empty text.
        answer.bodyBytes = fields.size() > 1 && !fields[1].empty() ? std::stoll(fields[1]) : 0;
        result.push_back(answer);
    }
    return result;
}

} // namespace Dravik::Test
