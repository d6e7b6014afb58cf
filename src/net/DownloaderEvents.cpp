// The Downloader's reactions to the events of its queue, all on its own thread.
#include "net/Downloader.h"

#include "core/Log.h"
#include "net/HttpFtpClient.h"
#include "patch/Crc.h"
#include "patch/FileDigest.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace Dravik {

void Downloader::handleEvent(EventPtr event) {
    switch (event->type) {
    case EVT_TEST:
        LOG(TRACE, "evenement test");
        break;
    case EVT_TRANSFER_ERROR_DETAILS:
        // Kept with its own download: two transfers may end at the same time.
        if (auto* own = dynamic_cast<const EventTransferError*>(event.get())) {
            std::lock_guard<std::mutex> lock(listMutex);
            if (auto entry = findEntry(own->transferId))
                entry->error = own->error;
        } else {
            lastError = static_cast<const EventError&>(*event).error;
        }
        break;
    case EVT_DOWNLOAD_SIZE: {
        const auto& size = static_cast<const EventDownloadSize&>(*event);
        if (size.value.first >= 0)
            EventHandler::post(receiver, makeEvent<EventDownloadSize>(EVT_DOWNLOAD_SIZE, size.value));
        break;
    }
    case EVT_TRANSFER_PROGRESS: {
        const auto& progress = static_cast<const EventDownloadStepProgress&>(*event);
        EventPtr report;
        {
            std::lock_guard<std::mutex> lock(listMutex);
            auto entry = findEntry(progress.id);
            if (!entry)
                break;
            // Counts start again with each request (a retry, a resume): its first report begins a new rate.
            double received = progress.now - entry->doneBytes;
            if (received < 0) {
                entry->rate.reset();
                received = progress.now;
            }
            entry->rate.add(received, std::chrono::milliseconds(progress.stepMs));
            double speed = entry->rate.bytesPerSecond();
            entry->totalBytes = progress.total;
            entry->doneBytes = progress.now;
            double offset = static_cast<double>(entry->resumeOffset);
            report = makeEvent<DownloadProgressEvent>(EVT_DOWNLOAD_PROGRESS, offset + entry->totalBytes,
                                                      offset + entry->doneBytes, speed, entry->id);
        }
        listCondition.notify_all();
        EventHandler::post(receiver, report);
        break;
    }
    case EVT_TRANSFER_DONE: {
        // A finished file with a known CRC is checked before anyone takes it as complete.
        std::string path;
        std::uint32_t expected = 0;
        SignedFile signedFile;
        {
            std::lock_guard<std::mutex> lock(listMutex);
            auto entry = findEntry(static_cast<const EventInteger&>(*event).value);
            if (entry && entry->state == running) {
                path = entry->path;
                expected = entry->expectedCrc;
                signedFile = entry->signedFile;
            }
        }
        std::optional<bool> matches;
        if (expected != 0 || signedFile.isSigned()) {
            std::string reason;
            matches = checkDownloadedFile(path, expected, signedFile, reason);
            if (!*matches)
                LOG(ERROR, "Fichier telecharge refuse : %s : %s", path.c_str(), reason.c_str());
            else if (signedFile.isSigned())
                LOG(INFO, "Fichier telecharge verifie (taille et SHA-256 signes) : %s", path.c_str());
        }
        onTransferEnded(static_cast<const EventInteger&>(*event), matches);
        break;
    }
    case EVT_TRANSFER_FAILED:
    case EVT_TRANSFER_PROXY_AUTH:
    case EVT_TRANSFER_TIMEOUT:
    case EVT_TRANSFER_NOT_FOUND:
        onTransferEnded(static_cast<const EventInteger&>(*event), std::nullopt);
        break;
    case EVT_TRANSFER_RANGE_ERROR: {
        const int id = static_cast<const EventInteger&>(*event).value;
        std::vector<EventPtr> toReceiver;
        {
            std::lock_guard<std::mutex> lock(listMutex);
            for (const auto& entry : downloads) {
                if (entry->id != id)
                    continue;
                if (auto* end = dynamic_cast<const EventTransferEnd*>(event.get()))
                    entry->receivedBytes += end->receivedBytes;
                // A request from zero asked for no range: refusing one is the server's failure, and starting
                // from zero again would only ask the same. Reported once, retried with the growing pause.
                if (entry->state == running && entry->resumeOffset <= 0) {
                    if (!dynamic_cast<const EventTransferEnd*>(event.get()))
                        entry->error = lastError;
                    LOG(ERROR, "Le serveur refuse une demande sans reprise : %s", entry->url.c_str());
                    --runningCount;
                    failForRetry(*entry, toReceiver);
                    continue;
                }
                LOG(ERROR, "fichier corrompu, reprise a zero %s", entry->url.c_str());
                std::error_code error;
                if (fs::exists(entry->path, error) && !fs::remove(entry->path, error))
                    LOG(ERROR, "Impossible de supprimer %s : %s", entry->path.c_str(),
                        error.message().c_str());
                if (entry->state == running)
                    --runningCount;
                entry->state = queued;
                entry->retryMark = noRetry;
                entry->resumeOffset = 0;
            }
        }
        listCondition.notify_all();
        for (EventPtr& outgoing : toReceiver)
            EventHandler::post(receiver, std::move(outgoing));
        break;
    }
    case EVT_DL_OPTIONS_CHANGED: {
        {
            std::lock_guard<std::mutex> lock(listMutex);
            for (const auto& entry : downloads) {
                if (entry->retryMark == waitForOptions) {
                    entry->state = queued;
                    entry->retryMark = noRetry;
                    entry->retryPause = std::chrono::milliseconds(0);
                }
            }
        }
        listCondition.notify_all();
        break;
    }
    case EVT_DL_STOP:
        timers.clear();
        // Nobody listens to the transfers any more: end them now rather than at the end of a large file.
        abortTransfers = true;
        requestStop();
        EventHandler::post(receiver, makeEvent(EVT_DL_STOPPED));
        break;
    case EVT_DL_ADD: {
        const auto& add = static_cast<const EventURLPathID&>(*event);
        auto entry = std::make_shared<URLElem>();
        entry->url = add.url;
        entry->expectedCrc = add.crc;
        entry->path = add.path;
        entry->id = add.id;
        entry->handler = add.handler;
        {
            std::lock_guard<std::mutex> lock(listMutex);
            if (!findEntry(entry->id))
                downloads.push_back(std::move(entry));
        }
        listCondition.notify_all();
        break;
    }
    case EVT_REPORT_POSTED:
        EventHandler::post(receiver, makeEvent<EventInteger>(EVT_REPORT_SENT,
                                                             static_cast<const EventInteger&>(*event).value));
        break;
    case EVT_REPORT_POST_FAILED:
        EventHandler::post(receiver, makeEvent(EVT_CONTINUE));
        break;
    case EVT_DL_QUEUED:
        // Only wakes the loop: its idle step starts what is queued.
        break;
    default:
        LOG(ERROR, "Unknown event : %i", event->type);
        break;
    }
}

namespace {

// The file could not be written here (no permission, disk full, under the free-space margin): nothing a
// retry or another server would mend.
bool isLocalWriteFailure(const ErrorContainer& error) {
    return error.is(Errors::LocalWriteFailed) || error.is(Errors::DiskSpaceLow);
}

// The transfer stopped at the file's signed size.
bool isOverSignedSize(const ErrorContainer& error) {
    return error.is(Errors::OverSignedSize);
}

} // namespace

// The outcome of one transfer: its entry leaves the running state, the receiver hears what it must.
void Downloader::onTransferEnded(const EventInteger& event, std::optional<bool> crcMatches) {
    std::vector<EventPtr> toReceiver;
    std::optional<URLElem> report;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        auto entry = findEntry(event.value);
        if (!entry)
            return;
        const std::string id = std::to_string(entry->id);
        auto failWith = [&](int mark) {
            entry->state = failed;
            if (mark >= 0)
                entry->retryMark = mark;
            --runningCount;
        };
        auto errorDetails = [&] { return makeEvent<EventError>(EVT_DOWNLOAD_ERROR_DETAILS, entry->error); };
        const auto* end = dynamic_cast<const EventTransferEnd*>(&event);
        // A transfer that carries its id has already put its own error on the entry.
        if (end == nullptr && event.type != EVT_TRANSFER_DONE)
            entry->error = lastError;
        if (end != nullptr && entry->state == running)
            entry->receivedBytes += end->receivedBytes;
        const bool advanced = end != nullptr && end->receivedBytes > 0;

        int outcome = event.type;
        // Longer than its signed size: a wrong file, taken like one with the wrong checksum.
        if (outcome == EVT_TRANSFER_FAILED && entry->signedFile.isSigned() &&
            isOverSignedSize(entry->error)) {
            outcome = EVT_TRANSFER_DONE;
            crcMatches = false;
        }
        switch (outcome) {
        case EVT_TRANSFER_DONE:
            if (entry->state == done)
                break;
            if (crcMatches && !*crcMatches && entry->state == running) {
                std::error_code error;
                fs::remove(entry->path, error);
                entry->resumeOffset = 0;
                --runningCount;
                if (++entry->crcFailures < 2) {
                    LOG(ERROR, "CRC incorrect apres telechargement, reprise a zero %s", entry->url.c_str());
                    entry->state = queued;
                    entry->retryMark = noRetry;
                    break;
                }
                LOG(ERROR, "CRC incorrect apres deux telechargements, abandon %s", entry->url.c_str());
                entry->error = ErrorContainer(Errors::WrongFileOnServer);
                entry->error.message = "Fichier incorrect sur le serveur : " + entry->url;
                entry->state = failed;
                entry->retryMark = missingOnServer;
                toReceiver.push_back(errorDetails());
                toReceiver.push_back(makeEvent<EventInteger>(EVT_DOWNLOAD_SERVER_ERROR, entry->id));
                break;
            }
            entry->state = done;
            entry->retryMark = noRetry;
            entry->retryPause = std::chrono::milliseconds(0);
            entry->doneBytes = entry->totalBytes;
            if (fs::path(entry->path).extension() == ".7z") {
                LOG(INFO, "envoie du rapport de download");
                entry->endTime = std::chrono::system_clock::now();
                report = *entry;
            }
            toReceiver.push_back(makeEvent<EventInteger>(EVT_DOWNLOAD_DONE, entry->id));
            --runningCount;
            break;
        case EVT_TRANSFER_FAILED:
            if (entry->state != running)
                break;
            LOG(TRACE, "Probleme avec le Download %s", entry->url.c_str());
            if (isLocalWriteFailure(entry->error)) {
                // The player must make room or fix the folder: told once, with the path.
                failWith(waitForOptions);
                toReceiver.push_back(errorDetails());
                toReceiver.push_back(makeEvent<EventInteger>(EVT_DOWNLOAD_FAILED, entry->id));
            } else {
                // Server and connection failures: reported once, retried with a growing pause.
                --runningCount;
                failForRetry(*entry, toReceiver, advanced);
            }
            break;
        case EVT_TRANSFER_PROXY_AUTH:
            if (entry->state == running) {
                LOG(TRACE, "Probleme avec le Download %s", entry->url.c_str());
                failWith(waitForOptions);
                LOG(TRACE, "Un Download subit une erreur id%s %s", id.c_str(), entry->url.c_str());
                toReceiver.push_back(errorDetails());
                toReceiver.push_back(makeEvent<EventInteger>(EVT_DOWNLOAD_FAILED, entry->id));
            }
            break;
        case EVT_TRANSFER_TIMEOUT:
            if (entry->state == running) {
                --runningCount;
                // Reported once; the retry timer then restarts it quietly until it ends otherwise.
                failForRetry(*entry, toReceiver, advanced);
            }
            break;
        case EVT_TRANSFER_NOT_FOUND:
            if (entry->state == running) {
                LOG(TRACE, "Probleme exterieur avec le Download %s", entry->url.c_str());
                failWith(-1);
                if (entry->retryMark != missingOnServer) {
                    toReceiver.push_back(errorDetails());
                    toReceiver.push_back(makeEvent<EventInteger>(EVT_DOWNLOAD_SERVER_ERROR, entry->id));
                }
                entry->retryMark = missingOnServer;
            }
            break;
        default:
            break;
        }
    }
    listCondition.notify_all();

    if (report)
        startReport(*report);
    for (EventPtr& outgoing : toReceiver)
        EventHandler::post(receiver, std::move(outgoing));
}

} // namespace Dravik
