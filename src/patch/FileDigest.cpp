/*
 * Computes the CRC-32, size and SHA-256 of a file in one pass, and judges a downloaded file by
 * them. The calling thread reads pieces into a small ring of buffers and updates the CRC, while a
 * second thread takes the same pieces in order and feeds them to the SHA-256 context. The two
 * share only the ring and its counters. The reader must mark the end of input and join the other
 * thread before the hash is finalised. A check against a signed size and hash goes through this
 * pass; an unsigned file goes by its CRC alone.
 */
#include "patch/FileDigest.h"

#include "patch/Crc.h"

#include <libdeflate.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Dravik {

namespace {

constexpr std::size_t pieceSize = 256 << 10;
constexpr std::size_t pieceCount = 4;

// Closes the file on each return path. Copying is deleted because two owners would close the same
// number twice.
class Descriptor {
public:
    explicit Descriptor(int value) : value(value) {}
    ~Descriptor() {
        if (value >= 0)
            ::close(value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value; }

private:
    int value;
};

using HashContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Pieces read from the file wait here for the hashing thread: SHA-256 is the slow half, so it runs beside
// the reading and the CRC instead of after them.
class PieceQueue {
public:
    PieceQueue() {
        for (auto& piece : pieces)
            piece.bytes.reset(new unsigned char[pieceSize]);
    }

    // The next free piece to read into; waits while every piece is still being hashed.
    unsigned char* freePiece() {
        std::unique_lock<std::mutex> lock(mutex);
        // The counters only grow, so their difference is the number of pieces still in use. With
        // filled = 5 and hashed = 2, three are waiting and the next one to fill is 5 % 4 = 1.
        changed.wait(lock, [&] { return filled - hashed < pieceCount; });
        return pieces[filled % pieceCount].bytes.get();
    }
    void pieceFilled(std::size_t length) {
        {
            // Length and counter change under one lock, so the hashing thread cannot see the new
            // count with an old length.
            std::lock_guard<std::mutex> lock(mutex);
            pieces[filled % pieceCount].length = length;
            ++filled;
        }
        changed.notify_all();
    }
    // Needed after a read failure as well: without it the hashing thread would wait forever and
    // the join would never return.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }
    // Runs on the hashing thread until the reader has finished and every piece is hashed; without
    // `wait`, hashes what is filled and returns (no hashing thread: the reader does it).
    void hashAll(EVP_MD_CTX* context, bool wait = true) {
        for (;;) {
            const Piece* piece = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return hashed < filled || finished || !wait; });
                // Tested before `finished` matters, so pieces filled just before the end are still
                // hashed.
                if (hashed == filled)
                    return;
                piece = &pieces[hashed % pieceCount];
            }
            // Hashing runs outside the lock so that the reader can go on. The piece stays
            // untouched meanwhile, since its slot is not handed out again until `hashed` moves
            // past it.
            if (EVP_DigestUpdate(context, piece->bytes.get(), piece->length) != 1)
                hashFailed = true;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++hashed;
            }
            changed.notify_all();
        }
    }
    // Read without the lock, so call it only once the hashing thread has been joined.
    bool failed() const { return hashFailed; }

private:
    struct Piece {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t length = 0;
    };
    std::array<Piece, pieceCount> pieces;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t filled = 0;
    std::size_t hashed = 0;
    bool finished = false;
    bool hashFailed = false;
};

std::string hexText(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 gives "a7". A SHA-256 of 32 bytes thus becomes 64 digits.
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace

// `digests` is written only on success; on failure the caller's values stay as they were.
bool fileDigests(const std::filesystem::path& path, FileDigests& digests) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    HashContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return false;

    // The hashing thread uses the queue and the context by reference, so both are declared before
    // it and must outlive it.
    PieceQueue queue;
    std::thread hasher;
    try {
        hasher = std::thread([&] { queue.hashAll(context.get()); });
    } catch (const std::exception&) {
        // No thread to spare: the pieces are hashed here, one after the other.
    }
    std::uint32_t crc = 0;
    std::int64_t size = 0;
    bool readFailed = false;
    for (;;) {
        unsigned char* piece = queue.freePiece();
        ssize_t count = ::read(file.get(), piece, pieceSize);
        // An interrupted read has filled nothing; as `filled` has not moved, the next round gets
        // the same piece back.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            readFailed = true;
            break;
        }
        if (count == 0)
            break;
        // The CRC is taken before the piece is handed over, because afterwards its slot may be
        // reused. A short read is fine: only `count` bytes are counted and hashed.
        crc = libdeflate_crc32(crc, piece, static_cast<std::size_t>(count));
        size += count;
        queue.pieceFilled(static_cast<std::size_t>(count));
        // Without a thread the piece is hashed at once, so the ring never fills and freePiece()
        // does not block.
        if (!hasher.joinable())
            queue.hashAll(context.get(), false);
    }
    queue.finish();
    if (hasher.joinable())
        hasher.join();

    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    if (readFailed || queue.failed() || EVP_DigestFinal_ex(context.get(), hash, &hashLength) != 1)
        return false;
    digests.crc = crc;
    digests.size = size;
    digests.sha256 = hexText(hash, hashLength);
    return true;
}

bool checkDownloadedFile(const std::filesystem::path& path, std::uint32_t expectedCrc,
                         const SignedFile& signedFile, std::string& reason) {
    auto hex = [](std::uint32_t value) {
        // Eight digits, padded with zeros: 0x1A2B is shown as 00001A2B.
        char text[16];
        std::snprintf(text, sizeof text, "%08X", value);
        return std::string(text);
    };
    if (!signedFile.isSigned()) {
        if (expectedCrc == 0 || checkFileCrc(path, expectedCrc))
            return true;
        reason = "CRC " + hex(fileCrc32(path)) + " instead of " + hex(expectedCrc);
        return false;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        reason = "cannot read the file: " + error.message();
        return false;
    }
    if (static_cast<std::int64_t>(size) != signedFile.size) {
        reason = "size " + std::to_string(size) + " instead of the signed " + std::to_string(signedFile.size);
        return false;
    }
    FileDigests digests;
    if (!fileDigests(path, digests)) {
        reason = "cannot read the file";
        return false;
    }
    // The file may have changed between the size query and the read, so the bytes actually read
    // are counted against the signed size too.
    if (digests.size != signedFile.size) {
        reason = "size " + std::to_string(digests.size) + " instead of the signed " +
                 std::to_string(signedFile.size);
        return false;
    }
    // An exact text comparison: the signed value has to be in lower case, as hexText() writes it.
    if (digests.sha256 != signedFile.sha256) {
        reason = "SHA-256 " + digests.sha256 + " instead of the signed " + signedFile.sha256;
        return false;
    }
    if (expectedCrc != 0 && digests.crc != expectedCrc) {
        reason = "CRC " + hex(digests.crc) + " instead of " + hex(expectedCrc);
        return false;
    }
    return true;
}

} // namespace Dravik
