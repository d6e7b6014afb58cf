/*
 * Turns a list of rules into a JSON file, starts the Python proxy on it and reads back the record
 * of what the proxy answered. The static functions only build Rule values, with the argument
 * already in JSON form; the constructor joins them into rules.json and takes the port the server
 * reports. Rules are fixed from then on, while answers() can be called repeatedly as the record
 * grows.
 */
#include "support/TamperingProxy.h"

#include "support/Sandbox.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace Dravik::Test {

namespace {

std::string json(const std::string& text) {
    std::string quoted = "\"";
    for (char character : text) {
        if (character == '"' || character == '\\')
            quoted += '\\';
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // taken for control characters.
        if (static_cast<unsigned char>(character) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(character));
            quoted += escaped;
            continue;
        }
        quoted += character;
    }
    return quoted + "\"";
}

} // namespace

TamperingProxy::Rule TamperingProxy::flip(const std::string& path, std::int64_t offset, int times) {
    return {path, "flip", std::to_string(offset), times};
}

TamperingProxy::Rule TamperingProxy::forge(const std::string& path, std::int64_t offset, int times) {
    return {path, "forge", std::to_string(offset), times};
}

TamperingProxy::Rule TamperingProxy::append(const std::string& path, std::int64_t bytes, int times) {
    return {path, "append", std::to_string(bytes), times};
}

// The path is made absolute so that it does not depend on the proxy's working directory.
TamperingProxy::Rule TamperingProxy::replace(const std::string& path, const fs::path& file, int times) {
    return {path, "replace", json(fs::absolute(file).string()), times};
}

TamperingProxy::Rule TamperingProxy::status(const std::string& path, int code, int times) {
    return {path, "status", std::to_string(code), times};
}

TamperingProxy::Rule TamperingProxy::substitute(const std::string& path, const std::string& from,
                                                const std::string& to, int times) {
    return {path, "sub", "[" + json(from) + ", " + json(to) + "]", times};
}

TamperingProxy::TamperingProxy(const std::vector<Rule>& rules) {
    const fs::path& p = folder.path();
    std::string text = "{";
    for (const Rule& rule : rules) {
        if (text.size() > 1)
            text += ", ";
        // The argument goes in unquoted because it is JSON already: a number, a string or an
        // array. For example flip("/a", 500, 1) gives "/a": {"action": "flip", "argument": 500,
        // "times": 1}. The path is the object's key, so give each path one rule.
        text += json(rule.path) + ": {\"action\": " + json(rule.action) + ", \"argument\": " + rule.argument;
        if (rule.times > 0)
            text += ", \"times\": " + std::to_string(rule.times);
        text += "}";
    }
    writeFile(p / "rules.json", text + "}\n");
    fs::path portFile = p / "port";
    port_ = process.startPythonServer("tampering_proxy.py",
                                      {"--rules", (p / "rules.json").string(), "--record",
                                       (p / "answers.tsv").string(), "--port-file", portFile.string()},
                                      portFile, p / "proxy.log");
}

TamperingProxy::~TamperingProxy() {
    process.stop();
}

std::vector<TamperingProxy::Answer> TamperingProxy::answers(std::size_t minCount,
                                                            std::chrono::milliseconds timeout) const {
    // One record a finished answer: path, action, body bytes.
    std::vector<Answer> result;
    for (const std::vector<std::string>& fields :
         readRecords(folder.path() / "answers.tsv", minCount, timeout)) {
        Answer answer;
        // Absent fields become an empty string or 0, but a body size that is not a number makes
        // std::stoll throw.
        answer.path = fields.size() > 0 ? fields[0] : "";
        answer.action = fields.size() > 1 ? fields[1] : "";
        answer.bodyBytes = fields.size() > 2 && !fields[2].empty() ? std::stoll(fields[2]) : 0;
        result.push_back(answer);
    }
    return result;
}

} // namespace Dravik::Test
