/*
 * Makes two separate certificate authorities and three server certificates by running openssl, so
 * that tests can tell a good server from one with an untrusted issuer and one with the wrong name.
 * The constructor sets all the paths first and then creates the files in order of dependence, each
 * authority before the servers it signs. The paths are therefore filled in even when ok is false,
 * and the files behind them may not exist.
 */
#include "support/TestCertificates.h"

#include "support/ServerProcess.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace Dravik::Test {

namespace {

bool makeKey(const fs::path& key, const fs::path& log) {
    return runProgram({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-out", key.string()},
                      log) == 0;
}

// Makes a self-signed authority valid for two days. CA:TRUE and keyCertSign are what let a
// verifier accept it as the issuer of other certificates.
bool makeCa(const TestCertificates::Pair& ca, const std::string& name, const fs::path& log) {
    return makeKey(ca.key, log) &&
           runProgram({"openssl", "req", "-x509", "-new", "-key", ca.key.string(), "-subj", "/CN=" + name,
                       "-days", "2", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign", "-out", ca.certificate.string()},
                      log) == 0;
}

bool makeServer(const TestCertificates::Pair& server, const TestCertificates::Pair& ca,
                const std::string& altName, const fs::path& log) {
    return makeKey(server.key, log) && runProgram({"openssl", "req",
                                                   "-x509",   "-new",
                                                   "-key",    server.key.string(),
                                                   "-CA",     ca.certificate.string(),
                                                   "-CAkey",  ca.key.string(),
                                                   "-subj",   "/CN=test server",
                                                   "-days",   "2",
                                                   "-addext", "subjectAltName=" + altName,
                                                   "-addext", "basicConstraints=CA:FALSE",
                                                   "-out",    server.certificate.string()},
                                                  log) == 0;
}

} // namespace

TestCertificates::TestCertificates(const fs::path& folder) {
    fs::create_directories(folder);
    auto pair = [&](const std::string& name) {
        return Pair{folder / (name + ".pem"), folder / (name + ".key")};
    };
    ca = pair("ca");
    server = pair("server");
    rogue = pair("rogue");
    rogueServer = pair("rogue-server");
    otherHost = pair("other-host");
    fs::path log = folder / "openssl.log";
    // The chain stops at the first failure, so ok means that every key and certificate was made.
    ok = makeCa(ca, "Test CA", log) && makeServer(server, ca, "IP:127.0.0.1", log) &&
         makeCa(rogue, "Rogue CA", log) && makeServer(rogueServer, rogue, "IP:127.0.0.1", log) &&
         makeServer(otherHost, ca, "DNS:update.example.invalid", log);
}

} // namespace Dravik::Test
