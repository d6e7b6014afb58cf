#pragma once

#include "core/Singleton.h"
#include "events/EventHandler.h"
#include "net/TransferRate.h"
#include "net/TransferSettings.h"
#include "patch/FileDigest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Dravik {

// The download manager: turns "this URL must end up as that file with that CRC" into finished files.
// Runs its loop on its own thread, at most two transfers at a time, each on a worker thread; resumes
// partial files with the help of a ".crc" memo next to them and reports everything to its receiver.
class Downloader : public EventHandler, public Singleton<Downloader> {
public:
    enum State { queued = 0, running = 1, done = 4, failed = 5 };
    enum RetryMark { noRetry = 0, retryOnTimer = 1, waitForOptions = 2, missingOnServer = 3 };

    struct URLElem {
        std::string url;
        std::uint32_t expectedCrc = 0;
        // Size and SHA-256 from a signed configuration: the file is taken only when both hold, and its
        // transfer stops at that size.
        SignedFile signedFile;
        std::string path;
        int id = 0;
        int state = queued;
        int retryMark = noRetry;
        EventHandler* handler = nullptr;
        std::int64_t resumeOffset = 0;
        double totalBytes = 0.0;
        double doneBytes = 0.0;
        // The speed shown for it, over its last few seconds.
        TransferRate rate;
        // Unset until the download starts from zero / is reported finished.
        std::optional<std::chrono::system_clock::time_point> startTime;
        std::optional<std::chrono::system_clock::time_point> endTime;
        ErrorContainer error;
        // Bytes received for this file in this run, every request counted: the download report's size.
        std::int64_t receivedBytes = 0;
        // Finished files whose CRC was wrong; the second one fails the download.
        int crcFailures = 0;
        // Pause before the next retry: the retry period, doubled after each failure up to 20 periods, and
        // back to one period after an attempt that received bytes.
        std::chrono::milliseconds retryPause{0};
        std::chrono::steady_clock::time_point retryAt;
    };

    // Sends the download statistics of a finished ".7z" archive; runs on a worker thread of its own.
    using ReportSender = std::function<void(const URLElem&)>;
    // Starts a worker thread; throws std::system_error when it cannot, like std::thread.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    static constexpr int startTimerId = 64;
    static constexpr int retryTimerId = 65;

    // Starts the loop on its own thread (unless it runs already); results go to receiver.
    void start(EventHandler* receiver);
    // At exit: ends the loop, aborts running transfers and joins every thread. Called from the
    // owner's thread, never from the Downloader's own.
    void stop();

    // Queues url to end up as path with expectedCrc (0: unknown) and returns the download's id.
    // A url already queued is not queued again: its id is returned (done ones are announced to
    // notifyHandler with EVT_DOWNLOAD_DONE at once).
    int addDownload(const std::string& url, std::uint32_t expectedCrc, const std::string& path,
                    EventHandler* notifyHandler, const SignedFile& signedFile = {});

    // A copy of the download with this id, if it is in the list.
    std::optional<URLElem> findDownload(int id) const;

    void setTransferSettings(TransferSettingsSource source);
    void setCertificatePath(const std::string& path);
    // Replaces the download report; empty: the report is posted to the web server (see below).
    void setReportSender(ReportSender sender);
    // The web server that receives download reports; empty: the one of the build.
    void setReportServer(const std::string& webServer);
    void setThreadStarter(ThreadStarter starter);
    // The start and retry periods (2 s and 3 s); tests shorten them.
    void setTimerPeriods(std::chrono::milliseconds startPeriod, std::chrono::milliseconds retryPeriod);

    // The memo file's text for a CRC, and the CRC a memo's text stands for.
    static std::string memoText(std::uint32_t crc);
    static std::uint32_t memoValue(const std::string& text);

protected:
    void handleEvent(EventPtr event) override;
    void onStart() override;
    void onIdle() override;

private:
    friend class Singleton<Downloader>;
    Downloader();
    ~Downloader() override;

    struct Worker {
        int id;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // Starts queued downloads while slots are free.
    void startQueued();
    // The queue mutex is held by the caller of these.
    void startTimerAction();
    void retryTimerAction();
    void startDownload(URLElem& entry);
    // False when the worker thread could not be started; the entry has then failed.
    bool launchTransfer(URLElem& entry, std::int64_t resumeFrom);
    TransferSettingsSource transferSettings() const;
    // `advanced`: the failed attempt received bytes, so the line works, if only in spells.
    void scheduleRetry(URLElem& entry, bool advanced);
    // Fails the entry for a retry on the timer; the receiver hears of it the first time only.
    void failForRetry(URLElem& entry, std::vector<EventPtr>& toReceiver, bool advanced = false);
    void startReport(const URLElem& entry);
    bool hasLiveWorker(int id);
    std::shared_ptr<URLElem> findEntry(int id) const;
    // Puts the entries of url back in the queue; the id of the last one, or -1 when there is none.
    int requeue(const std::string& url, EventHandler* notifyHandler);

    void reapWorkers(bool all);
    void onTransferEnded(const EventInteger& event, std::optional<bool> crcMatches);

    unsigned maxRunning = 2;
    mutable std::mutex listMutex;
    std::condition_variable listCondition;
    std::vector<std::shared_ptr<URLElem>> downloads;
    std::mutex idMutex;
    std::condition_variable idCondition;
    int nextId = 0;
    unsigned runningCount = 0;
    EventHandler* receiver = nullptr;
    std::string certificatePath;
    ErrorContainer lastError;

    TransferSettingsSource settingsSource;
    ReportSender reportSender;
    std::string reportServer;
    ThreadStarter threadStarter;
    std::chrono::milliseconds startPeriod{2000};
    std::chrono::milliseconds retryPeriod{3000};
    std::thread loopThread;
    // Workers are started and reaped on the loop's thread, and joined by stop() once the loop has ended.
    std::vector<Worker> workers;
    std::atomic<bool> abortTransfers{false};
    std::atomic<bool> loopStarted{false};
};

} // namespace Dravik
