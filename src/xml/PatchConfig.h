#pragma once

#include "core/Singleton.h"
#include "xml/PatchFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Dravik {

// The update server's description of what to do from the installed version: launcher version and
// location, target game version, report request and the archives to install.
class PatchConfig : public Singleton<PatchConfig> {
public:
    // Parses a document held in memory and appends its files to the list (which is never emptied here).
    // On false, getErrorMessage() says why; what was read before the failure stays.
    bool parse(const std::string& text);

    std::vector<std::shared_ptr<PatchFile>> getFiles() const { return files; }
    // Emptied by the installation once an update is in place, before the next document is parsed.
    void clearFiles() { files.clear(); }

    std::string getLauncherVersion() const { return launcherVersion; }
    std::string getLauncherPath() const { return launcherPath; }
    // Base64 signature of the launcher file, from the root's optional "signature"; "" when absent.
    std::string getLauncherSignature() const { return launcherSignature; }
    // The root's optional "expires" as written (a UTC date and time); "" when absent.
    std::string getExpires() const { return expires; }
    // The launcher file's exact size and SHA-256, from the root's optional "size" and "sha256": -1 and ""
    // when absent (the hash as PatchFilePath reads it).
    std::int64_t getLauncherSize() const { return launcherSize; }
    std::string getLauncherSha256() const { return launcherSha256; }
    // The installed version the document is for, from the root's optional "installed" ("" for a document
    // that offers a first install); none when absent.
    std::optional<std::string> getInstalledVersion() const { return installedVersion; }
    // The root's optional "publication": the number of the release that wrote it, which only grows; -1 when
    // absent or not a decimal number.
    std::int64_t getPublication() const { return publication; }
    // The root's optional "rollback": what the publisher takes back on purpose ("game", "launcher", both
    // separated by a blank); "" when absent.
    std::string getRollback() const { return rollback; }
    std::string getGameVersion() const { return gameVersion; }
    std::int32_t getReportNumber() const { return reportNumber; }
    std::string getErrorMessage() const { return errorMessage; }

private:
    friend class Singleton<PatchConfig>;
    PatchConfig() = default;
    virtual ~PatchConfig() = default;

    std::vector<std::shared_ptr<PatchFile>> files;
    std::string launcherVersion;
    std::string launcherPath;
    std::string launcherSignature;
    std::string expires;
    std::int64_t launcherSize = -1;
    std::string launcherSha256;
    std::optional<std::string> installedVersion;
    std::int64_t publication = -1;
    std::string rollback;
    std::string gameVersion;
    std::int32_t reportNumber = 0;
    std::string errorMessage;
};

} // namespace Dravik
