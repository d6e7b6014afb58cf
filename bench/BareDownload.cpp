// The download limit of this machine: an HTTP GET read from the socket into a 1 MiB buffer and written to
// the file, nothing else (no library, no progress, no checks). Prints the throughput and the peak resident
// size like bench_DownloadBenchmark: bench_BareDownload http://HOST:PORT/PATH OUTPUT
#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends the whole buffer, whether to the socket or to the output file. One write may take only
// part of the data, so the pointer and the remaining size move on by what was taken until nothing
// is left. A result of zero or below ends it with false, and a size of 0 gives true without any
// call.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s http://HOST:PORT/PATH OUTPUT\n", argv[0]);
        return 2;
    }
    std::string url = argv[1];
    const std::string scheme = "http://";
    // Searching backwards from position 0 can match only at the very start, so this is a plain
    // prefix test.
    if (url.rfind(scheme, 0) != 0) {
        std::fprintf(stderr, "only http:// addresses\n");
        return 2;
    }
    std::string rest = url.substr(scheme.size());
    std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    std::size_t colon = authority.rfind(':');
    std::string host = authority.substr(0, colon);
    // Without a colon the host is the whole authority, because substr accepts npos as a length,
    // and the port falls back to 80.
    std::string port = colon == std::string::npos ? "80" : authority.substr(colon + 1);

    auto start = std::chrono::steady_clock::now();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        std::fprintf(stderr, "cannot resolve %s\n", host.c_str());
        return 1;
    }
    int sock = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (sock < 0 || ::connect(sock, found->ai_addr, found->ai_addrlen) != 0) {
        std::fprintf(stderr, "cannot connect to %s\n", authority.c_str());
        return 1;
    }
    ::freeaddrinfo(found);
    // "Connection: close" asks the server to end the stream after the answer. The receive loop
    // relies on that end, since it reads no length from the head.
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
    if (!writeAll(sock, request.data(), request.size())) {
        std::fprintf(stderr, "cannot send the request\n");
        return 1;
    }
    int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }

    std::vector<char> buffer(1 << 20);
    std::string head;
    bool inBody = false;
    long long bytes = 0;
    for (;;) {
        ssize_t got = ::recv(sock, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            std::fprintf(stderr, "receive failed\n");
            return 1;
        }
        if (got == 0)
            break;
        const char* body = buffer.data();
        std::size_t size = static_cast<std::size_t>(got);
        if (!inBody) {
            // The head may arrive in several reads, and its closing blank line may be split
            // between two of them. Collecting everything and searching the whole text finds it in
            // either case.
            head.append(body, size);
            std::size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            if (head.compare(0, 12, "HTTP/1.1 200") != 0 && head.compare(0, 12, "HTTP/1.0 200") != 0) {
                std::fprintf(stderr, "answer: %s\n", head.substr(0, head.find('\r')).c_str());
                return 1;
            }
            inBody = true;
            std::size_t already = head.size() - size;
            // Finds where the body starts inside the current read. With 100 bytes collected
            // earlier, 500 in this read and the blank line at 196, the head ends at 200, so 100
            // bytes are skipped and 400 go to the file. The skip is at least 1, because the
            // earlier bytes alone did not hold the full blank line.
            std::size_t skip = end + 4 - already;
            body += skip;
            size -= skip;
        }
        if (!writeAll(out, body, size)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        bytes += static_cast<long long>(size);
    }
    // Some file systems report a failed write only at close, so the result counts as part of the
    // download.
    if (::close(out) != 0) {
        std::fprintf(stderr, "cannot close %s\n", argv[2]);
        return 1;
    }
    ::close(sock);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.0f %ld\n", static_cast<double>(bytes) / seconds, usage.ru_maxrss);
    return 0;
}
