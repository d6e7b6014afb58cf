#include "net/HttpFtpClient.h"

#include "core/Log.h"
#include "events/EventHandler.h"
#include "system/VolumeSpace.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace Dravik {

static_assert(std::is_same_v<curl_off_t, std::int64_t>, "progress callback takes 64-bit counts");

namespace {

constexpr const char* userAgent = "UserAgent";
constexpr const char* allowedProtocols = "http,https,ftp,ftps";
constexpr long receiveBufferSize = 256 * 1024;
// The file is written 1 MiB at a time: measured against 256 KiB, fewer system calls outweigh the copy
// leaving the processor's nearest cache.
constexpr std::size_t fileBufferSize = 1024 * 1024;
// How often the free space of a download's volume is looked at, in bytes written.
constexpr std::int64_t freeSpaceCheckStep = 1024 * 1024;

// The error buffer is zeroed before the handle exists, so every failure line carries libcurl's last text.
#define SET_OPTION(handle, option, value, message)                                                           \
    do {                                                                                                     \
        if (curl_easy_setopt((handle).curl, option, value) != CURLE_OK)                                      \
            LOG(WARN, message, (handle).errorBuffer);                                                        \
    } while (false)

bool isNumericAddress(const std::string& host) {
    unsigned char address[16];
    return ::inet_pton(AF_INET6, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET, host.c_str(), address) == 1;
}

// The value of a header line named exactly Content-Length (the name in any case, blanks around the value).
// Other headers that merely end in that name ("X-Original-Content-Length") are no length. A length that
// does not fit in 63 bits gives -1: refused, never wrapped around.
std::optional<std::int64_t> contentLength(std::string_view line) {
    constexpr std::string_view name = "content-length:";
    if (line.size() <= name.size())
        return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return std::nullopt;
    std::size_t digits = name.size();
    while (digits < line.size() && (line[digits] == ' ' || line[digits] == '\t'))
        ++digits;
    if (digits >= line.size() || !std::isdigit(static_cast<unsigned char>(line[digits])))
        return std::nullopt;
    std::int64_t value = 0;
    for (; digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])); ++digits) {
        int digit = line[digits] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}

// Bytes available to us on the volume that holds path's folder; -1 when unknown.
std::int64_t availableSpaceFor(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    return availableSpace(folder.empty() ? fs::path(".") : folder);
}

std::string absoluteText(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

} // namespace

struct HttpFtpClient::Handle {
    Handle() : curl(curl_easy_init()) {}
    ~Handle() {
        if (curl != nullptr)
            curl_easy_cleanup(curl);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* curl;
};

HttpFtpClient::HttpFtpClient() : settingsSource(&TransferSettings::fromOptions) {}

HttpFtpClient::HttpFtpClient(TransferSettingsSource source) : settingsSource(std::move(source)) {
    if (!settingsSource)
        settingsSource = &TransferSettings::fromOptions;
}

void HttpFtpClient::applyConnectionSettings(Handle& handle, const TransferSettings& settings) {
    if (curl_easy_setopt(handle.curl, CURLOPT_ERRORBUFFER, handle.errorBuffer) != CURLE_OK)
        LOG(WARN, "Unable to set error Buffer");

    if (settings.proxyEnabled && !settings.proxyUrl.empty() && settings.proxyPort != 0) {
        SET_OPTION(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY),
                   "Unable to set CURLOPT_PROXYAUTH : [%s]");
        SET_OPTION(handle, CURLOPT_PROXY, settings.proxyUrl.c_str(), "Unable to set CURLOPT_PROXY : [%s]");
        SET_OPTION(handle, CURLOPT_PROXYPORT, static_cast<long>(settings.proxyPort),
                   "Unable to set CURLOPT_PROXYPORT : [%s]");
        // The options' proxy carries every request: no_proxy of the environment never sends one around it.
        SET_OPTION(handle, CURLOPT_NOPROXY, "", "Unable to set CURLOPT_NOPROXY : [%s]");
        if (!settings.proxyLogin.empty() && !settings.proxyPassword.empty()) {
            std::string credentials = settings.proxyLogin + ":" + settings.proxyPassword;
            SET_OPTION(handle, CURLOPT_PROXYUSERPWD, credentials.c_str(),
                       "Unable to set CURLOPT_PROXYUSERPWD : [%s]");
        } else {
            SET_OPTION(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL),
                       "Unable to set CURLOPT_NETRC : [%s]");
        }
        switch (settings.proxyType) {
        case TransferSettings::proxyHttp:
            SET_OPTION(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP),
                       "Unable to set CURLOPT_PROXYTYPE to CURLPROXY_HTTP : [%s]");
            break;
        case TransferSettings::proxySocks4:
            SET_OPTION(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4A),
                       "Unable to set CURLOPT_PROXYTYPE to CURLPROXY_SOCKS4A : [%s]");
            break;
        case TransferSettings::proxySocks5:
            // A proxy given by name also resolves the target's name; a numeric one leaves it to us.
            if (isNumericAddress(settings.proxyUrl))
                SET_OPTION(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5),
                           "Unable to set CURLOPT_PROXYTYPE to CURLPROXY_SOCKS5 : [%s]");
            else
                SET_OPTION(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME),
                           "Unable to set CURLOPT_PROXYTYPE to CURLPROXY_SOCKS5_HOSTNAME : [%s]");
            break;
        default:
            break;
        }
    } else {
        // No proxy means none: libcurl would otherwise take http_proxy and the like from the environment.
        SET_OPTION(handle, CURLOPT_PROXY, "", "Unable to set CURLOPT_PROXY : [%s]");
    }

    SET_OPTION(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()),
               "Failed to set CURLOPT_TIMEOUT_MS [%s]");
    SET_OPTION(handle, CURLOPT_FOLLOWLOCATION, 1L, "Failed to set CURLOPT_FOLLOWLOCATION [%s]");
    // Only the transfer protocols, also after a redirect, and a redirect loop ends instead of spinning.
    SET_OPTION(handle, CURLOPT_MAXREDIRS, settings.maxRedirects, "Failed to set CURLOPT_MAXREDIRS [%s]");
    SET_OPTION(handle, CURLOPT_PROTOCOLS_STR, allowedProtocols, "Failed to set CURLOPT_PROTOCOLS_STR [%s]");
    SET_OPTION(handle, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols,
               "Failed to set CURLOPT_REDIR_PROTOCOLS_STR [%s]");
    // A stalled connection ends with result 28 and is retried instead of hanging forever.
    SET_OPTION(handle, CURLOPT_LOW_SPEED_LIMIT, 1L, "Failed to set CURLOPT_LOW_SPEED_LIMIT [%s]");
    SET_OPTION(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallTime.count()),
               "Failed to set CURLOPT_LOW_SPEED_TIME [%s]");
    SET_OPTION(handle, CURLOPT_USERAGENT, userAgent, "Failed to set CURLOPT_USERAGENT [%s]");
    SET_OPTION(handle, CURLOPT_AUTOREFERER, 1L, "Failed to set CURLOPT_AUTOREFERER [%s]");
    SET_OPTION(handle, CURLOPT_HTTPGET, 1L, "Failed to set CURLOPT_HTTPGET [%s]");
}

int HttpFtpClient::get(const std::string& url, const std::string& outputPath, int id, std::int64_t resumeFrom,
                       EventHandler* caller) {
    fs::path folder = fs::path(outputPath).parent_path();
    if (!folder.empty()) {
        try {
            if (!fs::exists(folder))
                fs::create_directory(folder);
            if (!fs::is_directory(folder))
                LOG(ERROR,
                    "Unable to open outputfile %s for HttpFtpClient::get : %s is not a valid directory",
                    outputPath.c_str(), folder.string().c_str());
        } catch (const fs::filesystem_error& error) {
            LOG(ERROR, "Unable to open outputfile %s for HttpFtpClient::get : %s", outputPath.c_str(),
                error.what());
        }
    }

    std::ios::openmode mode = std::ios::out | std::ios::binary;
    mode |= resumeFrom < 1 ? std::ios::trunc : std::ios::app;
    // The sink gathers the bytes into large writes itself; a stream buffer would only copy them again.
    std::ofstream file;
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(outputPath, mode);
    outcomeSent = false;
    if (!file.is_open()) {
        LOG(ERROR, "Unable to open outputfile %s for HttpFtpClient::get", outputPath.c_str());
        // The download must still end, with the path the player has to look at.
        transferId = id;
        listener = caller;
        if (listener != nullptr) {
            postFailure(Errors::LocalWriteFailed, absoluteText(outputPath));
            EventHandler::post(listener, makeEvent<EventTransferEnd>(EVT_TRANSFER_FAILED, id, 0));
            outcomeSent = true;
        }
        return CURLE_WRITE_ERROR;
    }
    TransferSettings settings = settingsSource();
    Sink sink;
    sink.stream = &file;
    sink.path = outputPath;
    sink.freeSpaceMargin = settings.freeSpaceMargin;
    sink.pending.resize(fileBufferSize);
    if (fileSizeLimit >= 0) {
        sink.limit = std::max<std::int64_t>(0, fileSizeLimit - std::max<std::int64_t>(0, resumeFrom));
        const std::int64_t rate = std::max<std::int64_t>(1, settings.floorRate);
        // Whole milliseconds for what is left at the floor rate; no overflow for any 63-bit size.
        const std::int64_t allowedMs = sink.limit / rate * 1000 + sink.limit % rate * 1000 / rate;
        sink.deadline = std::chrono::steady_clock::now() + settings.deadlineGrace +
                        std::chrono::milliseconds(std::min<std::int64_t>(allowedMs, std::int64_t{1} << 50));
    }
    int result = transfer(url, sink, id, resumeFrom, caller, settings, false);
    return result;
}

int HttpFtpClient::getToString(const std::string& url, int id, EventHandler* caller, std::string& text) {
    outcomeSent = false;
    std::ostringstream memory(std::ios::out | std::ios::binary);
    TransferSettings settings = settingsSource();
    Sink sink;
    sink.stream = &memory;
    sink.limit = settings.documentLimit;
    int result = transfer(url, sink, id, 0, caller, settings, true);
    text = std::move(memory).str();
    return result;
}

int HttpFtpClient::transfer(const std::string& url, Sink& sink, int id, std::int64_t resumeFrom,
                            EventHandler* caller, const TransferSettings& settings, bool document) {
    LOG(INFO, "On telecharge %s", url.c_str());
    std::ostream& output = *sink.stream;
    const bool toFile = !sink.path.empty();
    progressInterval = settings.progressInterval;
    lastProgress = std::chrono::steady_clock::now();
    transferId = id;
    listener = caller;

    int result = CURLE_OK;
    long httpCode = 0;
    curl_off_t received = 0;
    {
        Handle handle;
        if (handle.curl == nullptr) {
            LOG(WARN, "Impossible d'initialiser les parametres de connection : %s", url.c_str());
            if (listener != nullptr) {
                postFailure(Errors::ConnectionSetupFailed, "Initialisation impossible : " + url);
                EventHandler::post(listener, makeEvent<EventTransferEnd>(EVT_TRANSFER_FAILED, transferId, 0));
                outcomeSent = true;
            }
            return CURLE_FAILED_INIT;
        }
        applyConnectionSettings(handle, settings);

        SET_OPTION(handle, CURLOPT_BUFFERSIZE, receiveBufferSize, "Failed to set CURLOPT_BUFFERSIZE [%s]");
        SET_OPTION(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom),
                   "Failed to set CURLOPT_RESUME_FROM  [%s]");
        SET_OPTION(handle, CURLOPT_HEADERFUNCTION, &HttpFtpClient::onHeader,
                   "Failed to set CURLOPT_HEADERFUNCTION [%s]");
        SET_OPTION(handle, CURLOPT_HEADERDATA, this, "Failed to set CURLOPT_HEADERDATA [%s]");
        SET_OPTION(handle, CURLOPT_WRITEFUNCTION, &HttpFtpClient::onWrite,
                   "Failed to set CURLOPT_WRITEFUNCTION [%s]");
        SET_OPTION(handle, CURLOPT_WRITEDATA, &sink, "Failed to set CURLOPT_WRITEDATA [%s]");
        SET_OPTION(handle, CURLOPT_FAILONERROR, 1L, "Failed to set CURLOPT_FAILONERROR [%s]");
        SET_OPTION(handle, CURLOPT_URL, url.c_str(), "Failed to set CURLOPT_URL [%s]");
        // A document is small: a server that trickles it forever must not hold the run.
        if (document)
            SET_OPTION(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.documentDeadline.count()),
                       "Failed to set CURLOPT_TIMEOUT_MS [%s]");
        SET_OPTION(handle, CURLOPT_SSL_VERIFYHOST, 2L, "Failed to set CURLOPT_SSL_VERIFYHOST [%s]");
        if (!settings.certificatePath.empty()) {
            SET_OPTION(handle, CURLOPT_SSLCERT, settings.certificatePath.c_str(),
                       "Failed to set CURLOPT_SSLCERT [%s]");
            SET_OPTION(handle, CURLOPT_SSLCERTTYPE, "PEM", "Failed to set CURLOPT_SSLCERTTYPE [%s]");
            SET_OPTION(handle, CURLOPT_SSLKEYPASSWD, settings.keyPassPhrase.c_str(),
                       "Failed to set CURLOPT_SSLKEYPASSWD [%s]");
        }
        SET_OPTION(handle, CURLOPT_CAINFO, settings.caFile.c_str(), "Failed to set CURLOPT_CAINFO [%s]");
        SET_OPTION(handle, CURLOPT_SSL_VERIFYPEER, 1L, "Failed to set CURLOPT_SSL_VERIFYPEER [%s]");
        SET_OPTION(handle, CURLOPT_NOPROGRESS, 0L, "Failed to set CURLOPT_NOPROGRESS [%s]");
        SET_OPTION(handle, CURLOPT_XFERINFOFUNCTION, &HttpFtpClient::onProgress,
                   "Failed to set CURLOPT_PROGRESSFUNCTION [%s]");
        SET_OPTION(handle, CURLOPT_XFERINFODATA, this, "Failed to set CURLOPT_PROGRESSDATA [%s]");

        reportProgress = true;
        currentSink = &sink;
        try {
            result = curl_easy_perform(handle.curl);
        } catch (...) {
            LOG(ERROR, "Une erreur non reconnue est apparue dans CURL");
            result = CURLE_GOT_NOTHING;
        }
        currentSink = nullptr;

        if (curl_easy_getinfo(handle.curl, CURLINFO_SIZE_DOWNLOAD_T, &received) == CURLE_OK)
            LOG(INFO, "taille du fichier, retour : %f", static_cast<double>(received));
        if (curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &httpCode) == CURLE_OK)
            LOG(INFO, "code http retour : %i", static_cast<int>(httpCode));
    }

    // What was received reaches the file also after a failure: a resumed download starts from its size.
    if (sink.stop != Sink::writeFailed && !sink.drain())
        sink.stop = Sink::writeFailed;
    try {
        output.flush();
        if (toFile)
            static_cast<std::ofstream&>(output).close();
    } catch (...) {
        LOG(WARN, "Unable to flush and close stream");
    }
    // A file whose last bytes never reached the disk is not a finished download.
    if (toFile && !output && sink.stop == Sink::none) {
        LOG(WARN, "Unable to flush and close stream");
        sink.stop = Sink::writeFailed;
        if (result == CURLE_OK)
            result = CURLE_WRITE_ERROR;
    }
    switch (sink.stop) {
    case Sink::writeFailed:
        LOG(ERROR, "Erreur d'ecriture dans %s", sink.path.c_str());
        result = CURLE_WRITE_ERROR;
        break;
    case Sink::diskLow:
        LOG(ERROR, "Espace disque insuffisant pour %s", sink.path.c_str());
        result = CURLE_WRITE_ERROR;
        break;
    case Sink::overLimit:
        if (toFile)
            LOG(ERROR, "Le fichier depasse sa taille signee (%lld octets) : %s",
                static_cast<long long>(fileSizeLimit), url.c_str());
        else
            LOG(WARN, "Document trop long, coupe a %lld octets : %s", static_cast<long long>(sink.limit),
                url.c_str());
        result = CURLE_FILESIZE_EXCEEDED;
        break;
    case Sink::overAnnounced:
        LOG(ERROR, "Le serveur envoie plus que la taille annoncee (%lld) : %s",
            static_cast<long long>(sink.announced), url.c_str());
        result = CURLE_FILESIZE_EXCEEDED;
        break;
    case Sink::pastDeadline:
        LOG(ERROR, "Le fichier n'est pas arrive dans le temps permis par sa taille (%lld octets) : %s",
            static_cast<long long>(fileSizeLimit), url.c_str());
        result = CURLE_OPERATION_TIMEDOUT;
        break;
    case Sink::none:
        break;
    }

    if (result == CURLE_COULDNT_RESOLVE_HOST)
        LOG(WARN, "Le DNS ne peut pas r�soudre le nom d'hote : %s", url.c_str());
    else if (result == CURLE_COULDNT_CONNECT)
        LOG(WARN, "Timeout sur l'adresse, proxy mal d�fini : %s", url.c_str());
    if (listener != nullptr)
        postOutcome(result, httpCode, url, sink, static_cast<std::int64_t>(received));
    return result;
}

void HttpFtpClient::postFailure(ErrorCode kind, const std::string& message) {
    ErrorContainer error(kind);
    error.message = message;
    EventHandler::post(listener, makeEvent<EventTransferError>(std::move(error), transferId));
}

void HttpFtpClient::postOutcome(int result, long httpCode, const std::string& url, const Sink& sink,
                                std::int64_t received) {
    const std::string curlText = curl_easy_strerror(static_cast<CURLcode>(result));
    const std::string timeoutText = "Timeout sur l'adresse, proxy mal d�fini : " + url;
    int outcome = EVT_TRANSFER_FAILED;
    switch (result) {
    case CURLE_OK:
        outcome = EVT_TRANSFER_DONE;
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        postFailure(Errors::HostNotResolved, "Le Proxy ne peut pas r�soudre le nom d'hote : " + url);
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        postFailure(Errors::HostNotResolved, "Le DNS ne peut pas r�soudre le nom d'hote : " + url);
        break;
    case CURLE_COULDNT_CONNECT:
        postFailure(Errors::ConnectionTimedOut, timeoutText);
        outcome = EVT_TRANSFER_TIMEOUT;
        break;
    case CURLE_PARTIAL_FILE:
        postFailure(Errors::PartialFile, "");
        outcome = EVT_TRANSFER_TIMEOUT;
        break;
    case CURLE_HTTP_RETURNED_ERROR:
        if (httpCode == 404) {
            postFailure(Errors::FileNotOnServer, "");
            outcome = EVT_TRANSFER_NOT_FOUND;
        } else if (httpCode == 407) {
            postFailure(Errors::ProxyAuthRequired, "");
            outcome = EVT_TRANSFER_PROXY_AUTH;
        } else if (httpCode == 416) {
            postFailure(Errors::NoUsableAnswer, "");
            outcome = EVT_TRANSFER_RANGE_ERROR;
        } else if (httpCode == 503) {
            postFailure(Errors::ServerUnavailable, "");
        } else {
            postFailure(Errors::HttpErrorStatus, "");
        }
        break;
    case CURLE_WRITE_ERROR:
        // The player is shown the file that could not be written.
        if (sink.stop == Sink::diskLow)
            postFailure(Errors::DiskSpaceLow, absoluteText(sink.path));
        else
            postFailure(Errors::LocalWriteFailed,
                        sink.path.empty() ? std::string() : absoluteText(sink.path));
        break;
    case CURLE_FILESIZE_EXCEEDED:
        postFailure(sink.stop == Sink::overLimit && !sink.path.empty() ? Errors::OverSignedSize
                                                                       : Errors::DocumentTooLarge,
                    url);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        if (sink.stop == Sink::pastDeadline) {
            // The server sends, but too slowly for the file's size: its failure, retried like one.
            postFailure(Errors::TransferTooSlow, url);
            break;
        }
        postFailure(Errors::ConnectionTimedOut, timeoutText);
        outcome = EVT_TRANSFER_TIMEOUT;
        break;
    case CURLE_RANGE_ERROR:
        postFailure(Errors::RangeOrTlsFailed, curlText + " " + url);
        outcome = EVT_TRANSFER_RANGE_ERROR;
        break;
    case CURLE_SSL_CONNECT_ERROR:
        postFailure(Errors::RangeOrTlsFailed, curlText + " " + url);
        break;
    case CURLE_BAD_DOWNLOAD_RESUME:
        postFailure(Errors::ConnectionTimedOut, timeoutText);
        break;
    case CURLE_GOT_NOTHING:
        if (httpCode != 0)
            postFailure(Errors::EmptyAnswerAfterStatus, "");
        else
            postFailure(Errors::NoUsableAnswer, "");
        break;
    case CURLE_SSL_CERTPROBLEM:
        postFailure(Errors::ConnectionSetupFailed,
                    curlText + " (code " + std::to_string(httpCode) + ") : " + url);
        break;
    case CURLE_SSL_CACERT_BADFILE:
        postFailure(Errors::CaFileProblem, curlText + " " + url);
        break;
    default:
        postFailure(Errors::UnknownTransferFailure, "");
        break;
    }
    EventHandler::post(listener, makeEvent<EventTransferEnd>(outcome, transferId, received));
    outcomeSent = true;
}

int HttpFtpClient::post(const std::string& url, int id, EventHandler* caller, const FormFields& fields) {
    LOG(INFO, "On envoie � %s", url.c_str());
    TransferSettings settings = settingsSource();
    listener = caller;
    transferId = id;

    int result = CURLE_OK;
    {
        Handle handle;
        if (handle.curl == nullptr) {
            LOG(WARN, "Impossible d'initialiser les parametres de connection : %s", url.c_str());
            if (listener != nullptr) {
                postFailure(Errors::ReportInitFailed, "Initialisation impossible : " + url);
                EventHandler::post(listener, makeEvent<EventInteger>(EVT_REPORT_POST_FAILED, id));
            }
            return CURLE_FAILED_INIT;
        }
        applyConnectionSettings(handle, settings);

        std::string body;
        for (const auto& [name, value] : fields) {
            if (!body.empty())
                body += '&';
            body += name + "=" + value;
        }
        std::ostringstream answer(std::ios::out | std::ios::binary);
        Sink sink;
        sink.stream = &answer;
        sink.limit = settings.documentLimit;
        SET_OPTION(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()),
                   "Failed to set CURLOPT_POSTFIELDSIZE [%s]");
        SET_OPTION(handle, CURLOPT_POSTFIELDS, body.c_str(), "Failed to set CURLOPT_POSTFIELDS [%s]");
        SET_OPTION(handle, CURLOPT_HEADER, 1L, "Failed to set CURLOPT_HEADER [%s]");
        SET_OPTION(handle, CURLOPT_WRITEFUNCTION, &HttpFtpClient::onWrite,
                   "Failed to set CURLOPT_WRITEFUNCTION [%s]");
        SET_OPTION(handle, CURLOPT_WRITEDATA, &sink, "Failed to set CURLOPT_WRITEDATA [%s]");
        SET_OPTION(handle, CURLOPT_FAILONERROR, 1L, "Failed to set CURLOPT_FAILONERROR [%s]");
        SET_OPTION(handle, CURLOPT_URL, url.c_str(), "Failed to set CURLOPT_URL [%s]");
        // The same end as any transfer: an abort at exit and a deadline for a server that trickles its
        // answer; no progress events.
        SET_OPTION(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.documentDeadline.count()),
                   "Failed to set CURLOPT_TIMEOUT_MS [%s]");
        SET_OPTION(handle, CURLOPT_NOPROGRESS, 0L, "Failed to set CURLOPT_NOPROGRESS [%s]");
        SET_OPTION(handle, CURLOPT_XFERINFOFUNCTION, &HttpFtpClient::onProgress,
                   "Failed to set CURLOPT_PROGRESSFUNCTION [%s]");
        SET_OPTION(handle, CURLOPT_XFERINFODATA, this, "Failed to set CURLOPT_PROGRESSDATA [%s]");

        reportProgress = false;
        try {
            result = curl_easy_perform(handle.curl);
        } catch (...) {
            LOG(ERROR, "Une erreur non reconnue est apparue dans CURL");
            result = CURLE_GOT_NOTHING;
        }
        reportProgress = true;
        long httpCode = 0;
        if (curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &httpCode) == CURLE_OK)
            LOG(INFO, "code http retour : %i", static_cast<int>(httpCode));
    }

    if (listener != nullptr) {
        if (result == CURLE_OK) {
            EventHandler::post(listener, makeEvent<EventInteger>(EVT_REPORT_POSTED, id));
        } else {
            postFailure(Errors::ReportPostFailed, "");
            EventHandler::post(listener, makeEvent(EVT_REPORT_POST_FAILED));
        }
    }
    return result;
}

bool HttpFtpClient::Sink::store(const char* data, std::size_t size) {
    if (pendingSize + size > pending.size() && !drain())
        return false;
    if (size >= pending.size()) {
        stream->write(data, static_cast<std::streamsize>(size));
        return static_cast<bool>(*stream);
    }
    std::memcpy(pending.data() + pendingSize, data, size);
    pendingSize += size;
    // On a slow line the buffer would hold seconds of bytes that a closed or killed launcher never
    // writes; the next run resumes from what reached the file.
    if (std::chrono::steady_clock::now() - drained >= pendingAge)
        return drain();
    return true;
}

bool HttpFtpClient::Sink::drain() {
    drained = std::chrono::steady_clock::now();
    if (pendingSize == 0)
        return true;
    stream->write(pending.data(), static_cast<std::streamsize>(pendingSize));
    pendingSize = 0;
    return static_cast<bool>(*stream);
}

// Returning less than it was given makes libcurl end the transfer with result 23; the sink says why.
std::size_t HttpFtpClient::onWrite(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<Sink*>(target);
    if (sink == nullptr || sink->stream == nullptr)
        return 0;
    const auto length = static_cast<std::int64_t>(size * count);
    std::int64_t keep = length;
    if (sink->limit >= 0 && sink->written + length > sink->limit) {
        keep = sink->limit - sink->written;
        sink->stop = Sink::overLimit;
    }
    if (!sink->path.empty()) {
        // More than the server announced: an endless body must not fill the disk.
        if (sink->announced >= 0 && sink->written + length > sink->announced) {
            keep = std::min(keep, sink->announced - sink->written);
            sink->stop = Sink::overAnnounced;
        }
        if (sink->freeSpaceMargin > 0) {
            if (sink->checkedAt < 0 || sink->written - sink->checkedAt >= freeSpaceCheckStep) {
                sink->freeSpace = availableSpaceFor(sink->path);
                sink->checkedAt = sink->written;
            }
            std::int64_t left = sink->freeSpace - (sink->written - sink->checkedAt) - keep;
            if (sink->freeSpace >= 0 && left < sink->freeSpaceMargin) {
                sink->stop = Sink::diskLow;
                return 0;
            }
        }
    }
    if (keep > 0) {
        if (!sink->store(data, static_cast<std::size_t>(keep))) {
            sink->stop = Sink::writeFailed;
            return 0;
        }
        sink->written += keep;
    }
    return sink->stop == Sink::none ? size * count : 0;
}

std::size_t HttpFtpClient::onHeader(char* line, std::size_t size, std::size_t count, void* data) {
    auto* client = static_cast<HttpFtpClient*>(data);
    const std::size_t length = size * count;
    if (client == nullptr)
        return length;
    std::string_view text(line, length);
    // Each response of a redirect chain announces its own length.
    if (client->currentSink != nullptr && text.substr(0, 5) == "HTTP/")
        client->currentSink->announced = -1;
    std::optional<std::int64_t> announced = contentLength(text);
    if (!announced)
        return length;
    if (*announced < 0) {
        LOG(WARN, "Content-Length refuse, trop grand");
        return length;
    }
    if (client->currentSink != nullptr)
        client->currentSink->announced = *announced;
    if (client->listener != nullptr)
        EventHandler::post(
            client->listener,
            makeEvent<EventDownloadSize>(EVT_DOWNLOAD_SIZE, std::make_pair(client->transferId, *announced)));
    return length;
}

int HttpFtpClient::onProgress(void* data, std::int64_t total, std::int64_t now, std::int64_t, std::int64_t) {
    auto* client = static_cast<HttpFtpClient*>(data);
    if (client == nullptr)
        return 0;
    if (client->abortFlag != nullptr && client->abortFlag->load())
        return 1;
    // libcurl calls here at least once a second, also while nothing arrives.
    Sink* sink = client->currentSink;
    if (sink != nullptr && sink->deadline && std::chrono::steady_clock::now() > *sink->deadline) {
        sink->stop = Sink::pastDeadline;
        return 1;
    }
    if (client->listener == nullptr || !client->reportProgress)
        return 0;
    auto current = std::chrono::steady_clock::now();
    const auto elapsed = current - client->lastProgress;
    if (elapsed < client->progressInterval)
        return 0;
    client->lastProgress = current;
    // The time this report covers, which a stalled or bursty transfer makes longer than the interval: the
    // speed is the bytes over that time.
    int stepMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    EventHandler::post(client->listener, makeEvent<EventDownloadStepProgress>(
                                             EVT_TRANSFER_PROGRESS, static_cast<double>(total),
                                             static_cast<double>(now), stepMs, client->transferId));
    return 0;
}

} // namespace Dravik
