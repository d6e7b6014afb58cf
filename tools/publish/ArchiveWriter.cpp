/*
 * Builds a 7z archive in this order: a 32-byte start header, the compressed blocks, then the
 * header that describes them. addFile and addText only queue items; close does the work. It groups
 * the items into blocks, lets several threads run encode, each block going to its own scratch
 * file, and then appends those files in block order. The start header needs sizes and a checksum
 * known only at the end, so zeros hold its place until close goes back and writes it.
 */
#include "publish/ArchiveWriter.h"

#include "publish/PublishError.h"
#include "publish/SevenZipHeader.h"

#include <libdeflate.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik::Publish {

namespace {

// The level of a default 7z archive: good compression, and decoding is as fast at any level.
constexpr std::uint32_t compressionPreset = 6;
// More encoders than this only add memory (each holds about 100 MiB).
constexpr unsigned maxEncoders = 8;
// 1 MiB, the size of the buffers for reading, compressing and copying, so source files are
// streamed rather than loaded whole.
constexpr std::size_t pieceSize = 1 << 20;

// Drops the result of fclose, which is enough for reading or after an error. Where written data
// matters, encode closes the file itself and checks.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string systemError() {
    return std::strerror(errno);
}

} // namespace

// Consecutive items with data, compressed as one LZMA2 stream, and what compressing them gave.
struct ArchiveWriter::Block {
    // These point into the writer's own items, so none may be added while blocks exist.
    std::vector<Item*> items;
    // Bytes before compression. It decides when the block is full and how large a dictionary it
    // gets.
    std::uint64_t size = 0;
    SevenZipFolder folder;
    // Set by the thread that encoded the block and read only after all threads are joined, so it
    // needs no lock.
    std::exception_ptr failure;
};

ArchiveWriter::ArchiveWriter(const fs::path& file) : file(file) {
    output = std::fopen(file.c_str(), "wb");
    if (output == nullptr)
        throw PublishError(file.string() + ": cannot create: " + systemError());
}

ArchiveWriter::~ArchiveWriter() {
    if (output != nullptr)
        std::fclose(output);
    // The error_code form keeps the destructor from throwing. Files that close() has already
    // removed are simply not found.
    std::error_code error;
    for (const fs::path& path : scratch)
        fs::remove(path, error);
}

// Fixes the size now but keeps no data. encode opens the file again, so a source with data must
// stay in place, unchanged, until close() is done.
void ArchiveWriter::addFile(const std::string& name, const fs::path& source, unsigned mode) {
    std::error_code error;
    std::uintmax_t size = fs::file_size(source, error);
    std::ifstream in(source, std::ios::binary);
    if (error || !in)
        throw PublishError("cannot read " + source.string());
    items.push_back({name, source, {}, mode, size, 0});
}

void ArchiveWriter::addText(const std::string& name, const std::string& text, unsigned mode) {
    // The empty source path is what tells encode to take the bytes from the text.
    items.push_back({name, {}, text, mode, text.size(), 0});
}

// Runs on an encoder thread: touches its own block and its own scratch file only.
void ArchiveWriter::encode(Block& block, const fs::path& packed) {
    // Preset 6 starts with an 8 MiB dictionary. For a block of 1 MiB the loop below halves it to
    // 4, 2 and then 1 MiB, and stops there because 512 KiB would no longer hold the block.
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, compressionPreset))
        throw PublishError("LZMA2 is not supported by this liblzma");
    // A dictionary larger than the block is never used, but the launcher would still allocate it.
    while (options.dict_size / 2 >= block.size && options.dict_size / 2 >= LZMA_DICT_SIZE_MIN)
        options.dict_size /= 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::uint32_t propertiesSize = 0;
    // The properties are written straight into dictionaryProperty, which is a single byte, so any
    // other size has to be refused first.
    if (lzma_properties_size(&propertiesSize, filters) != LZMA_OK || propertiesSize != 1 ||
        lzma_properties_encode(filters, &block.folder.dictionaryProperty) != LZMA_OK)
        throw PublishError("cannot describe the LZMA2 coder");

    lzma_stream stream = LZMA_STREAM_INIT;
    // A raw stream carries no container header or checksum. The 7z header has to supply the
    // dictionary property, the sizes and the checksums gathered here.
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw PublishError("cannot start the LZMA2 encoder (out of memory?)");
    std::unique_ptr<lzma_stream, decltype(&lzma_end)> encoder(&stream, &lzma_end);
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(packed.c_str(), "wb"));
    if (!out)
        throw PublishError("cannot create " + packed.string() + ": " + systemError());

    std::vector<std::uint8_t> input(pieceSize);
    std::vector<std::uint8_t> compressed(pieceSize);
    // Feeds one piece to the encoder and writes out what it gives. With LZMA_RUN it returns once
    // the input is used up, though the encoder may still hold data back; with LZMA_FINISH it goes
    // on until the stream ends.
    auto run = [&](const std::uint8_t* data, std::size_t size, lzma_action action) {
        stream.next_in = data;
        stream.avail_in = size;
        for (;;) {
            stream.next_out = compressed.data();
            stream.avail_out = compressed.size();
            lzma_ret result = lzma_code(&stream, action);
            if (result != LZMA_OK && result != LZMA_STREAM_END)
                throw PublishError("LZMA2 encoder failed (error " + std::to_string(result) + ")");
            std::size_t produced = compressed.size() - stream.avail_out;
            if (produced > 0 && std::fwrite(compressed.data(), 1, produced, out.get()) != produced)
                throw PublishError("cannot write " + packed.string() + ": " + systemError());
            block.folder.packedSize += produced;
            if (result == LZMA_STREAM_END || (action == LZMA_RUN && stream.avail_in == 0))
                return;
        }
    };

    for (Item* item : block.items) {
        std::uint32_t crc = 0;
        std::uint64_t read = 0;
        if (item->source.empty()) {
            const auto* text = reinterpret_cast<const std::uint8_t*>(item->text.data());
            crc = static_cast<std::uint32_t>(libdeflate_crc32(0, text, item->text.size()));
            run(text, item->text.size(), LZMA_RUN);
            read = item->text.size();
        } else {
            std::ifstream in(item->source, std::ios::binary);
            if (!in)
                throw PublishError("cannot read " + item->source.string());
            while (in) {
                in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
                auto count = static_cast<std::size_t>(in.gcount());
                // Never more than the size the header will give: a file that grew is caught below.
                count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(count, item->size - std::min(read, item->size)));
                crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, input.data(), count));
                run(input.data(), count, LZMA_RUN);
                // Adds the bytes really read, not the clipped count. If an item of 10 bytes now
                // has 15 in its file, 10 are encoded but read ends at 15, and the check below
                // refuses it.
                read += static_cast<std::uint64_t>(in.gcount());
            }
            if (in.bad())
                throw PublishError("cannot read " + item->source.string());
        }
        // A file that changed size while it was read would leave an item of the wrong length.
        if (read != item->size)
            throw PublishError("cannot read " + item->source.string() +
                               " (did it change while it was read?)");
        item->crc = crc;
    }
    // Finished once, after the last item, so that the whole block is a single stream.
    run(nullptr, 0, LZMA_FINISH);
    // Buffered bytes may reach the disk only here, so the result of fclose has to be checked.
    // release() keeps the file from being closed twice.
    if (std::fclose(out.release()) != 0)
        throw PublishError("cannot write " + packed.string() + ": " + systemError());
}

void ArchiveWriter::writeOut(const void* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, output) != size)
        throw PublishError(file.string() + ": cannot write: " + systemError());
}

void ArchiveWriter::append(const fs::path& packed) {
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(packed.c_str(), "rb"));
    if (!in)
        throw PublishError("cannot read " + packed.string() + ": " + systemError());
    std::vector<char> buffer(pieceSize);
    for (;;) {
        std::size_t count = std::fread(buffer.data(), 1, buffer.size(), in.get());
        writeOut(buffer.data(), count);
        // A short read means the end or an error, and ferror tells which after the loop. A file of
        // exactly 2 MiB takes a third read, which gives 0 bytes.
        if (count < buffer.size())
            break;
    }
    if (std::ferror(in.get()))
        throw PublishError("cannot read " + packed.string() + ": " + systemError());
}

void ArchiveWriter::close() {
    if (output == nullptr)
        throw PublishError(file.string() + ": the archive is closed already");
    // Consecutive items with data make a block until it holds blockSize bytes.
    std::vector<Block> blocks;
    for (Item& item : items) {
        // An empty item belongs to no block, but it stays in items and is still described in the
        // header.
        if (item.size == 0)
            continue;
        // A block is closed only once it has reached blockSize, so items are not split and a block
        // may go over. If blockSize were 10, items of 6, 7 and 3 bytes would give blocks of 13 and
        // 3.
        if (blocks.empty() || blocks.back().size >= blockSize)
            blocks.emplace_back();
        blocks.back().items.push_back(&item);
        blocks.back().size += item.size;
    }
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        blocks[index].folder.itemCount = blocks[index].items.size();
        fs::path packed = file;
        packed += ".block-" + std::to_string(::getpid()) + "-" + std::to_string(index);
        // Listed before the file exists, so the destructor removes it whatever fails later. Its
        // index must match the block's, since encode and append find it that way.
        scratch.push_back(packed);
    }

    // Side by side: each encoder takes the next block; the first failure stops the others.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // next++ is atomic, so each block goes to one thread. After a failure the others finish
        // their current block and take no more.
        for (std::size_t index = next++; index < blocks.size() && !failed; index = next++) {
            try {
                encode(blocks[index], scratch[index]);
            } catch (...) {
                // An exception that left a thread's function would end the program, so it is kept
                // for close() to rethrow.
                blocks[index].failure = std::current_exception();
                failed = true;
            }
        }
    };
    // hardware_concurrency may return 0, which the clamp turns into 1.
    unsigned encoders = std::clamp(std::thread::hardware_concurrency(), 1u, maxEncoders);
    // With 16 cores and 3 blocks this goes from 8 to 3: two threads and the calling one, which is
    // why the loop below starts at 1. With no blocks it is 0 and work() returns at once.
    encoders = static_cast<unsigned>(std::min<std::size_t>(encoders, blocks.size()));
    std::vector<std::thread> threads;
    try {
        for (unsigned index = 1; index < encoders; ++index)
            threads.emplace_back(work);
    } catch (const std::exception&) {
        // Fewer threads only make it slower.
    }
    work();
    for (std::thread& thread : threads)
        thread.join();
    // If several blocks failed, the earliest in the archive is the one reported.
    for (const Block& block : blocks)
        if (block.failure)
            std::rethrow_exception(block.failure);

    // Must be as long as the start header written at the end, or that would run into the first
    // block.
    std::vector<std::uint8_t> placeholder(32, 0);
    writeOut(placeholder.data(), placeholder.size());
    std::uint64_t packedTotal = 0;
    std::vector<SevenZipFolder> folders;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        append(scratch[index]);
        std::error_code error;
        fs::remove(scratch[index], error);
        packedTotal += blocks[index].folder.packedSize;
        folders.push_back(blocks[index].folder);
    }
    // One time for the whole archive: the items get the moment of closing, not the time of their
    // source files.
    const auto modified = static_cast<std::uint64_t>(std::time(nullptr));
    std::vector<SevenZipItem> described;
    // Same order as the items inside the blocks, which lets the header match them through each
    // folder's itemCount.
    for (const Item& item : items)
        described.push_back({item.name, item.size, item.crc, item.mode, modified});
    std::vector<std::uint8_t> header = sevenZipHeader(described, folders);
    writeOut(header.data(), header.size());
    auto start =
        sevenZipStartHeader(packedTotal, header.size(),
                            static_cast<std::uint32_t>(libdeflate_crc32(0, header.data(), header.size())));
    if (std::fseek(output, 0, SEEK_SET) != 0)
        throw PublishError(file.string() + ": cannot write: " + systemError());
    writeOut(start.data(), start.size());
    std::FILE* done = output;
    // Cleared before fclose, so that the destructor does not close the file again if this throws.
    output = nullptr;
    if (std::fclose(done) != 0)
        throw PublishError(file.string() + ": cannot write: " + systemError());
}

} // namespace Dravik::Publish
