#pragma once

#include "core/Singleton.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace Dravik {

// The player's persistent settings, kept in "dravik.xml": proxy, client certificate, the statistics answer
// and count, and the date of the last news seen. Shared by the Core, GUI and transfer threads: every access
// takes the store's mutex. Passwords are held, in memory and in the file, only in a scrambled form.
class Options : public Singleton<Options> {
public:
    // A local date and time without a zone, to the microsecond.
    using DateTime = std::chrono::local_time<std::chrono::microseconds>;

    // What a transfer needs of the proxy, read under one lock so the values belong together.
    struct ProxyOptions {
        bool enabled = false;
        std::int32_t type = 3;
        std::string url;
        std::int32_t port = 0;
        std::string login;
        std::string password;
    };

    void setFilePath(const std::filesystem::path& path);
    std::filesystem::path getFilePath() const;

    // Reads the file; never fails: whatever is missing or unreadable takes its default.
    void load();
    // Writes every persisted field; false when the file could not be written, which then keeps its
    // former content.
    bool save();

    bool isProxyEnabled() const;
    void setProxyEnabled(bool enabled);
    // 1 HTTP, 2 SOCKS4, 3 SOCKS5.
    std::int32_t getProxyType() const;
    void setProxyType(std::int32_t type);
    std::string getProxyUrl() const;
    void setProxyUrl(const std::string& url);
    std::int32_t getProxyPort() const;
    void setProxyPort(std::int32_t port);
    std::string getProxyLogin() const;
    void setProxyLogin(const std::string& login);
    // Clear text in and out; the store keeps the scrambled form.
    std::string getProxyPassword() const;
    void setProxyPassword(const std::string& password);
    ProxyOptions getProxyOptions() const;

    // Rates in Kb/s; not stored in the file, every load resets them.
    std::int32_t getDownloadRateLimit() const;
    void setDownloadRateLimit(std::int32_t rate);
    std::int32_t getUploadRateLimit() const;
    void setUploadRateLimit(std::int32_t rate);
    std::int32_t getP2pDownloadRateLimit() const;
    void setP2pDownloadRateLimit(std::int32_t rate);
    std::int32_t getP2pUploadRateLimit() const;
    void setP2pUploadRateLimit(std::int32_t rate);

    // Consent is never assumed: false until the player says yes.
    bool isReportAllowed() const;
    // The player's answer; from then on the statistics question counts as answered in this run.
    void setReportAllowed(bool allowed);
    // Whether the player has answered the statistics question: remembered in the file, or in this run.
    bool isReportAnswered() const;
    // The statistics question is to be asked again at the next occasion.
    bool mustAskReport() const;
    void setReportAskAgain(bool askAgain);
    std::int32_t getReportNumber() const;
    void setReportNumber(std::int32_t number);
    std::string getGameName() const;
    void setGameName(const std::string& name);
    std::string getComment() const;
    void setComment(const std::string& comment);

    std::string getCertifLocation() const;
    void setCertifLocation(const std::string& location);
    std::string getCertifPassword() const;
    void setCertifPassword(const std::string& password);

    // Empty until the first load.
    std::optional<DateTime> getNewsLastDate() const;
    void setNewsLastDate(DateTime date);

    // The stored password form: two hexadecimal digits of a random start index into the build's scramble
    // key, then each byte XORed with the key from that index on, as two hexadecimal digits.
    static std::string scramblePassword(const std::string& plain);
    // "" for any form that is not valid.
    static std::string unscramblePassword(const std::string& form);

    // Basic ISO 8601 form YYYYMMDDTHHMMSS, with "." and six digits of microseconds when they are not zero.
    static std::string formatDate(DateTime date);
    static std::optional<DateTime> parseDate(const std::string& text);

private:
    friend class Singleton<Options>;
    Options() = default;
    ~Options() = default;

    mutable std::mutex mutex;
    std::filesystem::path filePath;
    bool proxyEnabled = false;
    std::int32_t proxyType = 3;
    std::string proxyUrl;
    std::int32_t proxyPort = 0;
    std::string proxyLogin;
    std::string proxyPassword;
    std::int32_t downloadRateLimit = 40;
    std::int32_t uploadRateLimit = 4;
    std::int32_t p2pDownloadRateLimit = 40;
    std::int32_t p2pUploadRateLimit = 4;
    bool reportAllowed = false;
    bool reportAskAgain = true;
    bool reportAnswered = false;
    std::int32_t reportNumber = 0;
    std::string gameName;
    std::string comment;
    std::string certifLocation;
    std::string certifPassword;
    std::optional<DateTime> newsLastDate;
};

} // namespace Dravik
