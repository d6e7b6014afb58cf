#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Publish {

// Writes a 7z archive with LZMA2. The items' data goes into several solid blocks of about blockSize
// bytes each, compressed side by side: blocks decode independently, so a launcher with several processors
// unpacks them side by side too. Items keep the order they were added in, and each records its Unix
// permission bits, so an executable game file stays executable once the launcher installs it.
class ArchiveWriter {
public:
    static constexpr std::uint64_t defaultBlockSize = 32 << 20;

    // Creates the file at once; nothing is compressed before close().
    explicit ArchiveWriter(const std::filesystem::path& file);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The file's bytes as the item `name` ("data/a.bin"), read at close().
    void addFile(const std::string& name, const std::filesystem::path& source, unsigned mode);
    void addText(const std::string& name, const std::string& text, unsigned mode = 0644);
    // A block closes once it holds this many bytes; an item is never split (one large file is one block).
    void setBlockSize(std::uint64_t bytes) { blockSize = bytes; }
    // Compresses everything and writes the archive's header; the archive is complete only after this.
    void close();

private:
    struct Item {
        std::string name;
        std::filesystem::path source; // empty for a text
        std::string text;
        unsigned mode = 0644;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
    };
    struct Block;

    void encode(Block& block, const std::filesystem::path& packed);
    void append(const std::filesystem::path& packed);
    void writeOut(const void* data, std::size_t size);

    std::filesystem::path file;
    std::FILE* output = nullptr;
    std::vector<Item> items;
    std::uint64_t blockSize = defaultBlockSize;
    std::vector<std::filesystem::path> scratch;
};

} // namespace Dravik::Publish
