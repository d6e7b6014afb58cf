#pragma once

#include "events/Event.h"
#include "net/TransferSettings.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Dravik {

class EventHandler;

// The error details of one transfer (EVT_TRANSFER_ERROR_DETAILS) with the transfer's id, so a listener
// running two transfers keeps each one's own error.
class EventTransferError : public EventError {
public:
    EventTransferError(ErrorContainer error, int transferId)
        : EventError(EVT_TRANSFER_ERROR_DETAILS, std::move(error)), transferId(transferId) {}
    const int transferId;
};

// The outcome of one transfer (EVT_TRANSFER_DONE, _FAILED, ...; the value is the id) with the bytes
// this request received.
class EventTransferEnd : public EventInteger {
public:
    EventTransferEnd(int type, int transferId, std::int64_t receivedBytes)
        : EventInteger(type, transferId), receivedBytes(receivedBytes) {}
    const std::int64_t receivedBytes;
};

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
    // Downloads url into text (also after a failure, with whatever arrived). A text over the settings'
    // document limit is cut there with result 63; one not complete by the document deadline gives 28.
    int getToString(const std::string& url, int transferId, EventHandler* listener, std::string& text);
    // Sends fields as a form, joined name=value with "&", nothing escaped; the answer is discarded.
    int post(const std::string& url, int transferId, EventHandler* listener, const FormFields& fields);

    // A set flag ends the running transfer at its next progress call (result 42).
    void setAbortFlag(const std::atomic<bool>* flag) { abortFlag = flag; }
    // The size `get` lets a file reach (a signed archive's size); past it the transfer stops with result
    // 63 and the error (2, 1, 14). It also sets the transfer's deadline: what is left to receive at the
    // settings' floor rate, plus their grace; past it the transfer stops with result 28 and the error
    // (2, 1, 15), a server failure. -1: no limit, no deadline.
    void setFileSizeLimit(std::int64_t bytes) { fileSizeLimit = bytes; }

    // True once the last operation has posted its outcome to its listener.
    bool outcomePosted() const { return outcomeSent; }

private:
    struct Handle;
    // Where the body goes, with the limits that stop it.
    struct Sink {
        std::ostream* stream = nullptr;
        std::string path;        // the output file; empty for a text in memory
        std::int64_t limit = -1; // most bytes kept; -1 for no limit
        std::int64_t freeSpaceMargin = 0;
        std::int64_t written = 0;
        std::int64_t freeSpace = -1; // free bytes on the file's volume at the last look
        std::int64_t checkedAt = -1; // `written` at the last look
        std::int64_t announced = -1; // Content-Length of the current response
        enum Stop { none, writeFailed, overLimit, overAnnounced, diskLow, pastDeadline } stop = none;
        // When a file of known size must have arrived; unset for any other transfer.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        // A file's bytes are gathered here and written in large pieces: libcurl hands them over 16 KiB at
        // a time, and one system call per piece costs more than the copy.
        std::vector<char> pending;
        std::size_t pendingSize = 0;
        std::chrono::steady_clock::time_point drained = std::chrono::steady_clock::now();
        static constexpr std::chrono::milliseconds pendingAge{250}; // longest a byte waits in `pending`

        bool store(const char* data, std::size_t size);
        // Writes what is gathered; false when the stream refused it.
        bool drain();
    };

    int transfer(const std::string& url, Sink& sink, int id, std::int64_t resumeFrom, EventHandler* caller,
                 const TransferSettings& settings, bool document);
    void applyConnectionSettings(Handle& handle, const TransferSettings& settings);
    void postOutcome(int result, long httpCode, const std::string& url, const Sink& sink,
                     std::int64_t received);
    void postFailure(ErrorCode kind, const std::string& message);

    // libcurl callbacks: they run on the caller's thread, inside the perform call.
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* sink);
    static std::size_t onHeader(char* line, std::size_t size, std::size_t count, void* client);
    static int onProgress(void* client, std::int64_t total, std::int64_t now, std::int64_t, std::int64_t);

    TransferSettingsSource settingsSource;
    std::chrono::microseconds progressInterval{0};
    std::chrono::steady_clock::time_point lastProgress;
    int transferId = -1;
    EventHandler* listener = nullptr;
    const std::atomic<bool>* abortFlag = nullptr;
    std::int64_t fileSizeLimit = -1;
    Sink* currentSink = nullptr;
    bool reportProgress = true;
    bool outcomeSent = false;
};

} // namespace Dravik
