#include "net/HttpFtpClient.h"

#include "core/Log.h"
#include "events/EventHandler.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
constexpr std::size_t fileBufferSize = 1024 * 1024;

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

// "Content-Length: " in any case, anywhere in the line, followed by at least one digit.
std::optional<std::int64_t> contentLength(std::string_view line) {
    constexpr std::string_view name = "content-length: ";
    for (std::size_t at = 0; at + name.size() < line.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[at + i])) == name[i];
        std::size_t digits = at + name.size();
        if (!same || !std::isdigit(static_cast<unsigned char>(line[digits])))
            continue;
        std::int64_t value = 0;
        for (; digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])); ++digits)
            value = value * 10 + (line[digits] - '0');
        return value;
    }
    return std::nullopt;
}

void postError(EventHandler* listener, int category, int code, const std::string& message) {
    ErrorContainer error(2, category, code);
    error.message = message;
    EventHandler::post(listener, makeEvent<EventError>(EVT_TRANSFER_ERROR_DETAILS, std::move(error)));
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
    // Large reads from libcurl and large writes to the disk: fewer system calls per gigabyte.
    std::vector<char> fileBuffer(fileBufferSize);
    std::ofstream file;
    file.rdbuf()->pubsetbuf(fileBuffer.data(), static_cast<std::streamsize>(fileBuffer.size()));
    file.open(outputPath, mode);
    if (!file.is_open())
        return CURLE_WRITE_ERROR;
    return transfer(url, file, true, id, resumeFrom, caller);
}

int HttpFtpClient::getToString(const std::string& url, int id, EventHandler* caller, std::string& text) {
    std::ostringstream memory(std::ios::out | std::ios::binary);
    int result = transfer(url, memory, false, id, 0, caller);
    text = std::move(memory).str();
    return result;
}

int HttpFtpClient::transfer(const std::string& url, std::ostream& output, bool toFile, int id,
                            std::int64_t resumeFrom, EventHandler* caller) {
    LOG(INFO, "On telecharge %s", url.c_str());
    TransferSettings settings = settingsSource();
    progressInterval = settings.progressInterval;
    lastProgress = std::chrono::steady_clock::now();
    transferId = id;
    listener = caller;

    int result = CURLE_OK;
    long httpCode = 0;
    {
        Handle handle;
        if (handle.curl == nullptr) {
            LOG(WARN, "Impossible d'initialiser les parametres de connection : %s", url.c_str());
            if (listener != nullptr) {
                postError(listener, 1, 7, "Initialisation impossible : " + url);
                EventHandler::post(listener, makeEvent<EventInteger>(EVT_TRANSFER_FAILED, transferId));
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
        SET_OPTION(handle, CURLOPT_WRITEDATA, static_cast<std::ostream*>(&output),
                   "Failed to set CURLOPT_WRITEDATA [%s]");
        SET_OPTION(handle, CURLOPT_FAILONERROR, 1L, "Failed to set CURLOPT_FAILONERROR [%s]");
        SET_OPTION(handle, CURLOPT_URL, url.c_str(), "Failed to set CURLOPT_URL [%s]");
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

        try {
            result = curl_easy_perform(handle.curl);
        } catch (...) {
            LOG(ERROR, "Une erreur non reconnue est apparue dans CURL");
            result = CURLE_GOT_NOTHING;
        }

        curl_off_t received = 0;
        if (curl_easy_getinfo(handle.curl, CURLINFO_SIZE_DOWNLOAD_T, &received) == CURLE_OK)
            LOG(INFO, "taille du fichier, retour : %f", static_cast<double>(received));
        if (curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &httpCode) == CURLE_OK)
            LOG(INFO, "code http retour : %i", static_cast<int>(httpCode));
    }

    try {
        output.flush();
        if (toFile)
            static_cast<std::ofstream&>(output).close();
    } catch (...) {
        LOG(WARN, "Unable to flush and close stream");
    }

    if (result == CURLE_COULDNT_RESOLVE_HOST)
        LOG(WARN, "Le DNS ne peut pas r�soudre le nom d'hote : %s", url.c_str());
    else if (result == CURLE_COULDNT_CONNECT)
        LOG(WARN, "Timeout sur l'adresse, proxy mal d�fini : %s", url.c_str());
    if (listener != nullptr)
        postOutcome(result, httpCode, url);
    return result;
}

void HttpFtpClient::postOutcome(int result, long httpCode, const std::string& url) {
    const std::string curlText = curl_easy_strerror(static_cast<CURLcode>(result));
    const std::string timeoutText = "Timeout sur l'adresse, proxy mal d�fini : " + url;
    int outcome = EVT_TRANSFER_FAILED;
    switch (result) {
    case CURLE_OK:
        outcome = EVT_TRANSFER_DONE;
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        postError(listener, 1, 1, "Le Proxy ne peut pas r�soudre le nom d'hote : " + url);
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        postError(listener, 1, 1, "Le DNS ne peut pas r�soudre le nom d'hote : " + url);
        break;
    case CURLE_COULDNT_CONNECT:
        postError(listener, 1, 3, timeoutText);
        outcome = EVT_TRANSFER_TIMEOUT;
        break;
    case CURLE_PARTIAL_FILE:
        postError(listener, 1, 6, "");
        outcome = EVT_TRANSFER_TIMEOUT;
        break;
    case CURLE_HTTP_RETURNED_ERROR:
        if (httpCode == 404) {
            postError(listener, 2, 1, "");
            outcome = EVT_TRANSFER_NOT_FOUND;
        } else if (httpCode == 407) {
            postError(listener, 2, 2, "");
            outcome = EVT_TRANSFER_PROXY_AUTH;
        } else if (httpCode == 416) {
            postError(listener, 2, 4, "");
            outcome = EVT_TRANSFER_RANGE_ERROR;
        } else if (httpCode == 503) {
            postError(listener, 2, 3, "");
        } else {
            postError(listener, 1, 2, "");
        }
        break;
    case CURLE_WRITE_ERROR:
        postError(listener, 1, 5, "");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        postError(listener, 1, 3, timeoutText);
        outcome = EVT_TRANSFER_TIMEOUT;
        break;
    case CURLE_RANGE_ERROR:
        postError(listener, 1, 9, curlText + " " + url);
        outcome = EVT_TRANSFER_RANGE_ERROR;
        break;
    case CURLE_SSL_CONNECT_ERROR:
        postError(listener, 1, 9, curlText + " " + url);
        break;
    case CURLE_BAD_DOWNLOAD_RESUME:
        postError(listener, 1, 3, timeoutText);
        break;
    case CURLE_GOT_NOTHING:
        if (httpCode != 0)
            postError(listener, 1, 4, "");
        else
            postError(listener, 2, 4, "");
        break;
    case CURLE_SSL_CERTPROBLEM:
        postError(listener, 1, 7, curlText + " (code " + std::to_string(httpCode) + ") : " + url);
        break;
    case CURLE_SSL_CACERT_BADFILE:
        postError(listener, 1, 8, curlText + " " + url);
        break;
    default:
        postError(listener, 1, 99, "");
        break;
    }
    EventHandler::post(listener, makeEvent<EventInteger>(outcome, transferId));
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
                postError(listener, 5, 0, "Initialisation impossible : " + url);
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
        SET_OPTION(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()),
                   "Failed to set CURLOPT_POSTFIELDSIZE [%s]");
        SET_OPTION(handle, CURLOPT_POSTFIELDS, body.c_str(), "Failed to set CURLOPT_POSTFIELDS [%s]");
        SET_OPTION(handle, CURLOPT_HEADER, 1L, "Failed to set CURLOPT_HEADER [%s]");
        SET_OPTION(handle, CURLOPT_WRITEFUNCTION, &HttpFtpClient::onWrite,
                   "Failed to set CURLOPT_WRITEFUNCTION [%s]");
        SET_OPTION(handle, CURLOPT_WRITEDATA, static_cast<std::ostream*>(&answer),
                   "Failed to set CURLOPT_WRITEDATA [%s]");
        SET_OPTION(handle, CURLOPT_FAILONERROR, 1L, "Failed to set CURLOPT_FAILONERROR [%s]");
        SET_OPTION(handle, CURLOPT_URL, url.c_str(), "Failed to set CURLOPT_URL [%s]");

        try {
            result = curl_easy_perform(handle.curl);
        } catch (...) {
            LOG(ERROR, "Une erreur non reconnue est apparue dans CURL");
            result = CURLE_GOT_NOTHING;
        }
        long httpCode = 0;
        if (curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &httpCode) == CURLE_OK)
            LOG(INFO, "code http retour : %i", static_cast<int>(httpCode));
    }

    if (listener != nullptr) {
        if (result == CURLE_OK) {
            EventHandler::post(listener, makeEvent<EventInteger>(EVT_REPORT_POSTED, id));
        } else {
            postError(listener, 5, 1, "");
            EventHandler::post(listener, makeEvent(EVT_REPORT_POST_FAILED));
        }
    }
    return result;
}

std::size_t HttpFtpClient::onWrite(char* data, std::size_t size, std::size_t count, void* stream) {
    if (stream == nullptr)
        return 0;
    static_cast<std::ostream*>(stream)->write(data, static_cast<std::streamsize>(size * count));
    return size * count;
}

std::size_t HttpFtpClient::onHeader(char* line, std::size_t size, std::size_t count, void* data) {
    auto* client = static_cast<HttpFtpClient*>(data);
    const std::size_t length = size * count;
    if (client == nullptr || client->listener == nullptr)
        return length;
    if (std::optional<std::int64_t> announced = contentLength(std::string_view(line, length)))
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
    if (client->listener == nullptr)
        return 0;
    auto current = std::chrono::steady_clock::now();
    if (current - client->lastProgress < client->progressInterval)
        return 0;
    client->lastProgress = current;
    int stepMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(client->progressInterval).count());
    EventHandler::post(client->listener, makeEvent<EventDownloadStepProgress>(
                                             EVT_TRANSFER_PROGRESS, static_cast<double>(total),
                                             static_cast<double>(now), stepMs, client->transferId));
    return 0;
}

} // namespace Dravik
