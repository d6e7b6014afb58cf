#pragma once

#include "net/TransferSettings.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Dravik {

class EventHandler;

// The one way to the network: each call runs one libcurl transfer on the caller's thread and returns
// libcurl's result code. With a listener it also posts progress, the announced length and the outcome.
class HttpFtpClient {
public:
    using FormFields = std::vector<std::pair<std::string, std::string>>;

    // Reads its settings from the options store at the start of every operation.
    HttpFtpClient();
    explicit HttpFtpClient(TransferSettingsSource settingsSource);

    // Downloads url into outputPath: from the start when resumeFrom < 1, else appended from that offset.
    int get(const std::string& url, const std::string& outputPath, int transferId, std::int64_t resumeFrom,
            EventHandler* listener);
    // Downloads url into text (also after a failure, with whatever arrived).
    int getToString(const std::string& url, int transferId, EventHandler* listener, std::string& text);
    // Sends fields as a form, joined name=value with "&", nothing escaped; the answer is discarded.
    int post(const std::string& url, int transferId, EventHandler* listener, const FormFields& fields);

    // A set flag ends the running transfer at its next progress call (result 42).
    void setAbortFlag(const std::atomic<bool>* flag) { abortFlag = flag; }

private:
    struct Handle;

    int transfer(const std::string& url, std::ostream& output, bool toFile, int id, std::int64_t resumeFrom,
                 EventHandler* caller);
    void applyConnectionSettings(Handle& handle, const TransferSettings& settings);
    void postOutcome(int result, long httpCode, const std::string& url);

    // libcurl callbacks: they run on the caller's thread, inside the perform call.
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* stream);
    static std::size_t onHeader(char* line, std::size_t size, std::size_t count, void* client);
    static int onProgress(void* client, std::int64_t total, std::int64_t now, std::int64_t, std::int64_t);

    TransferSettingsSource settingsSource;
    std::chrono::microseconds progressInterval{0};
    std::chrono::steady_clock::time_point lastProgress;
    int transferId = -1;
    EventHandler* listener = nullptr;
    const std::atomic<bool>* abortFlag = nullptr;
};

} // namespace Dravik
