#include "net/Downloader.h"

#include "core/Log.h"
#include "net/HttpFtpClient.h"
#include "net/Reports.h"
#include "patch/Crc.h"
#include "patch/CrcText.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

constexpr int loopWaitMs = 120;
// The longest pause between two retries, in retry periods (3 s doubling up to 60 s for players).
constexpr int longestRetryPause = 20;

std::thread startThread(std::function<void()> work) {
    return std::thread(std::move(work));
}

} // namespace

Downloader::Downloader() : settingsSource(&TransferSettings::fromOptions), threadStarter(&startThread) {}

Downloader::~Downloader() {
    stop();
}

std::string Downloader::memoText(std::uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", crc);
    return text;
}

// Only the first eight characters count; anything that is not a hex digit counts as 0.
std::uint32_t Downloader::memoValue(const std::string& text) {
    return crcFromText(std::string_view(text).substr(0, 8));
}

void Downloader::setTransferSettings(TransferSettingsSource source) {
    std::lock_guard<std::mutex> lock(listMutex);
    settingsSource = source ? std::move(source) : TransferSettingsSource(&TransferSettings::fromOptions);
}

void Downloader::setCertificatePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(listMutex);
    certificatePath = path;
}

void Downloader::setReportSender(ReportSender sender) {
    std::lock_guard<std::mutex> lock(listMutex);
    reportSender = std::move(sender);
}

void Downloader::setReportServer(const std::string& webServer) {
    std::lock_guard<std::mutex> lock(listMutex);
    reportServer = webServer;
}

void Downloader::setThreadStarter(ThreadStarter starter) {
    std::lock_guard<std::mutex> lock(listMutex);
    threadStarter = starter ? std::move(starter) : ThreadStarter(&startThread);
}

void Downloader::setTimerPeriods(std::chrono::milliseconds start, std::chrono::milliseconds retry) {
    std::lock_guard<std::mutex> lock(listMutex);
    startPeriod = start;
    retryPeriod = retry;
}

void Downloader::start(EventHandler* newReceiver) {
    {
        std::lock_guard<std::mutex> lock(idMutex);
        nextId = 0;
    }
    idCondition.notify_all();
    if (newReceiver != nullptr)
        receiver = newReceiver;
    if (isRunning() && !isStopRequested())
        return;
    if (loopThread.joinable())
        loopThread.join();
    abortTransfers = false;
    loopStarted = false;
    loopThread = std::thread([this] { run(loopWaitMs); });
    // Posts before the loop has started would be lost to its reset of the stop flag.
    while (!loopStarted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Downloader::stop() {
    if (loopThread.joinable()) {
        if (isRunning() && !isStopRequested())
            post(makeEvent(EVT_DL_STOP));
        loopThread.join();
    }
    abortTransfers = true;
    reapWorkers(true);
}

int Downloader::addDownload(const std::string& url, std::uint32_t expectedCrc, const std::string& path,
                            EventHandler* notifyHandler, const SignedFile& signedFile) {
    if (int found = requeue(url, notifyHandler); found >= 0)
        return found;
    int id;
    {
        std::lock_guard<std::mutex> lock(idMutex);
        id = nextId++;
    }
    idCondition.notify_all();
    // The entry joins the list before the id is returned, so the same url queued again right away finds
    // it instead of starting a second transfer into the same file.
    auto entry = std::make_shared<URLElem>();
    entry->url = url;
    entry->expectedCrc = expectedCrc;
    entry->signedFile = signedFile;
    entry->path = path;
    entry->id = id;
    entry->handler = this;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        downloads.push_back(std::move(entry));
    }
    listCondition.notify_all();
    EventHandler::post(this, makeEvent(EVT_DL_QUEUED));
    return id;
}

int Downloader::requeue(const std::string& url, EventHandler* notifyHandler) {
    int found = -1;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        for (const auto& entry : downloads) {
            if (entry->url != url)
                continue;
            found = entry->id;
            if (entry->state == done) {
                EventHandler::post(notifyHandler, makeEvent<EventInteger>(EVT_DOWNLOAD_DONE, entry->id));
            } else if (entry->state != running) {
                // A running transfer is left alone: one transfer per file at a time.
                entry->state = queued;
                entry->retryMark = noRetry;
                entry->retryPause = std::chrono::milliseconds(0);
                entry->crcFailures = 0;
            }
        }
    }
    if (found >= 0) {
        listCondition.notify_all();
        EventHandler::post(this, makeEvent(EVT_DL_QUEUED));
    }
    return found;
}

std::optional<Downloader::URLElem> Downloader::findDownload(int id) const {
    std::lock_guard<std::mutex> lock(listMutex);
    for (const auto& entry : downloads)
        if (entry->id == id)
            return *entry;
    return std::nullopt;
}

std::shared_ptr<Downloader::URLElem> Downloader::findEntry(int id) const {
    for (const auto& entry : downloads)
        if (entry->id == id)
            return entry;
    return nullptr;
}

void Downloader::onStart() {
    loopStarted = true;
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(listMutex);
    timers.clear();
    timers.push_back({startTimerId, startPeriod, now});
    timers.push_back({retryTimerId, retryPeriod, now});
}

void Downloader::onIdle() {
    reapWorkers(false);
    // After every event (a download queued, a transfer ended) a free slot is taken at once; the start tick
    // below is only the fallback.
    if (!isStopRequested())
        startQueued();
    for (Timer& timer : timers) {
        auto now = std::chrono::steady_clock::now();
        if (now < timer.nextDue)
            continue;
        {
            std::lock_guard<std::mutex> lock(listMutex);
            if (timer.id == startTimerId)
                startTimerAction();
            else if (timer.id == retryTimerId)
                retryTimerAction();
        }
        listCondition.notify_all();
        timer.nextDue += timer.period;
        // Late by a whole period or more: count the next period from now.
        if (now >= timer.nextDue)
            timer.nextDue = now + timer.period;
    }
}

void Downloader::startQueued() {
    {
        std::lock_guard<std::mutex> lock(listMutex);
        startTimerAction();
    }
    listCondition.notify_all();
}

void Downloader::startTimerAction() {
    for (const auto& entry : downloads) {
        if (runningCount >= maxRunning)
            break;
        if (entry->state != queued || hasLiveWorker(entry->id))
            continue;
        LOG(TRACE, "Un Download en �tat starting id%s %s", std::to_string(entry->id).c_str(),
            entry->url.c_str());
        entry->state = running;
        entry->retryMark = noRetry;
        startDownload(*entry);
    }
}

void Downloader::retryTimerAction() {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& entry : downloads) {
        if (runningCount >= maxRunning)
            break;
        if (entry->state != failed || entry->retryMark != retryOnTimer || hasLiveWorker(entry->id) ||
            now < entry->retryAt)
            continue;
        LOG(TRACE, "Nouvelle tentative id%s %s", std::to_string(entry->id).c_str(), entry->url.c_str());
        entry->state = running;
        startDownload(*entry);
    }
}

void Downloader::startDownload(URLElem& entry) {
    const fs::path memo = entry.path + ".crc";
    std::error_code error;
    bool memoRead = false;
    std::uint32_t memoCrc = 0;
    if (fs::exists(memo, error)) {
        LOG(INFO, "Reading last crc memo file : %s", memo.string().c_str());
        std::ifstream in(memo, std::ios::binary);
        if (in) {
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            memoCrc = memoValue(text);
            memoRead = true;
        }
    }

    std::int64_t resumeFrom = 0;
    bool resume = false;
    if ((entry.expectedCrc != 0 || entry.signedFile.isSigned()) && fs::exists(entry.path, error)) {
        std::string reason;
        if (checkDownloadedFile(entry.path, entry.expectedCrc, entry.signedFile, reason)) {
            LOG(INFO, "File already present with valid crc, bypassing download");
            entry.state = done;
            EventHandler::post(receiver, makeEvent<EventInteger>(EVT_DOWNLOAD_DONE, entry.id));
            return;
        }
        auto size = fs::file_size(entry.path, error);
        // A partial file of a signed archive is shorter than it; anything else starts again from zero.
        bool partial = !entry.signedFile.isSigned() ||
                       (!error && static_cast<std::int64_t>(size) < entry.signedFile.size);
        if (memoRead && memoCrc == entry.expectedCrc && partial) {
            LOG(INFO, "Partial file correct, resuming download");
            resumeFrom = error ? 0 : static_cast<std::int64_t>(size);
            resume = true;
        }
    }
    // A file downloaded again in this run keeps its first start: the report covers every byte.
    if (!resume && !entry.startTime)
        entry.startTime = std::chrono::system_clock::now();
    entry.resumeOffset = resumeFrom;
    ++runningCount;
    if (!launchTransfer(entry, resumeFrom))
        return;

    // The memo says which finished file the partial one belongs to, so a later run may append to it.
    // The transfer creates the folder on its own thread; the memo may come first.
    fs::path folder = memo.parent_path();
    if (!folder.empty() && !fs::exists(folder, error))
        fs::create_directory(folder, error);
    fs::remove(memo, error);
    std::ofstream out(memo, std::ios::binary | std::ios::trunc);
    out << memoText(entry.expectedCrc);
    if (!out)
        LOG(WARN, "Impossible d'ecrire le memo %s", memo.string().c_str());
}

TransferSettingsSource Downloader::transferSettings() const {
    TransferSettingsSource source = settingsSource;
    std::string certificate = certificatePath;
    return [source, certificate] {
        TransferSettings values = source();
        values.certificatePath = certificate;
        return values;
    };
}

bool Downloader::launchTransfer(URLElem& entry, std::int64_t resumeFrom) {
    auto settings = transferSettings();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    EventHandler* handler = entry.handler != nullptr ? entry.handler : this;
    // Runs on the worker thread: it only posts, never touches the list.
    auto work = [this, settings, finished, handler, url = entry.url, path = entry.path, id = entry.id,
                 resumeFrom, sizeLimit = entry.signedFile.isSigned() ? entry.signedFile.size : -1] {
        HttpFtpClient client(settings);
        client.setAbortFlag(&abortTransfers);
        client.setFileSizeLimit(sizeLimit);
        int result = CURLE_FAILED_INIT;
        try {
            result = client.get(url, path, id, resumeFrom, handler);
        } catch (const std::exception& failure) {
            LOG(ERROR, "Exception : %s", failure.what());
        }
        if (result == 42)
            LOG(INFO, "Transfert interrompu : %s", url.c_str());
        // Every transfer ends with an outcome, or its download would hold a slot forever.
        if (!client.outcomePosted()) {
            ErrorContainer error(Errors::UnknownTransferFailure);
            error.message = url;
            EventHandler::post(handler, makeEvent<EventTransferError>(std::move(error), id));
            EventHandler::post(handler, makeEvent<EventTransferEnd>(EVT_TRANSFER_FAILED, id, 0));
        }
        *finished = true;
    };
    try {
        workers.push_back({entry.id, threadStarter(std::move(work)), finished});
    } catch (const std::system_error& failure) {
        // No thread to run it: the download fails and is retried later instead of ending the process.
        LOG(ERROR, "Impossible de demarrer le telechargement %s : %s", entry.url.c_str(), failure.what());
        --runningCount;
        entry.error = ErrorContainer(Errors::NoTransferThread);
        entry.error.message = entry.url;
        std::vector<EventPtr> toReceiver;
        failForRetry(entry, toReceiver);
        for (EventPtr& outgoing : toReceiver)
            EventHandler::post(receiver, std::move(outgoing));
        return false;
    }
    return true;
}

void Downloader::scheduleRetry(URLElem& entry, bool advanced) {
    auto longest = retryPeriod * longestRetryPause;
    // The pause grows only while attempts bring nothing: a line that drops every few seconds but carries
    // bytes meanwhile is worth trying again soon.
    if (advanced)
        entry.retryPause = std::chrono::milliseconds(0);
    entry.retryPause = entry.retryPause.count() == 0 ? retryPeriod : std::min(entry.retryPause * 2, longest);
    entry.retryAt = std::chrono::steady_clock::now() + entry.retryPause;
    LOG(INFO, "Nouvelle tentative dans %lld ms : %s", static_cast<long long>(entry.retryPause.count()),
        entry.url.c_str());
}

void Downloader::failForRetry(URLElem& entry, std::vector<EventPtr>& toReceiver, bool advanced) {
    entry.state = failed;
    LOG(TRACE, "Un Download subit une erreur id%s %s", std::to_string(entry.id).c_str(), entry.url.c_str());
    if (entry.retryMark != retryOnTimer) {
        toReceiver.push_back(makeEvent<EventError>(EVT_DOWNLOAD_ERROR_DETAILS, entry.error));
        toReceiver.push_back(makeEvent<EventInteger>(EVT_DOWNLOAD_RETRYING, entry.id));
    }
    entry.retryMark = retryOnTimer;
    scheduleRetry(entry, advanced);
}

// The report is a blocking POST: it runs on a worker of its own, so the loop's timers go on, and the
// stop aborts it like any transfer.
void Downloader::startReport(const URLElem& entry) {
    ReportSender sender;
    ReportTarget target;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        sender = reportSender;
        target.webServer = reportServer;
        target.settings = transferSettings();
    }
    target.abortFlag = &abortTransfers;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto work = [sender, target, finished, entry] {
        try {
            if (sender)
                sender(entry);
            else
                sendDownloadReport(entry, target);
        } catch (const std::exception& failure) {
            LOG(ERROR, "Exception : %s", failure.what());
        }
        *finished = true;
    };
    try {
        workers.push_back({-1, threadStarter(std::move(work)), finished});
    } catch (const std::system_error& failure) {
        LOG(ERROR, "Rapport de download non envoye : %s", failure.what());
    }
}

bool Downloader::hasLiveWorker(int id) {
    for (const Worker& worker : workers)
        if (worker.id == id && !*worker.finished)
            return true;
    return false;
}

void Downloader::reapWorkers(bool all) {
    for (auto it = workers.begin(); it != workers.end();) {
        if (all || *it->finished) {
            if (it->thread.joinable())
                it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Dravik
