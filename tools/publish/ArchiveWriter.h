#pragma once

#include <filesystem>
#include <string>

struct archive;

namespace Dravik::Publish {

// Writes a 7z archive (LZMA2, one solid block) with libarchive. Each item records its Unix permission
// bits, so an executable game file stays executable once the launcher installs it.
class ArchiveWriter {
public:
    explicit ArchiveWriter(const std::filesystem::path& file);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Streams the file's bytes as the item `name` ("data/a.bin").
    void addFile(const std::string& name, const std::filesystem::path& source, unsigned mode);
    void addText(const std::string& name, const std::string& text, unsigned mode = 0644);
    // Writes the archive's header; the archive is complete only after this.
    void close();

private:
    void fail(const std::string& what);

    std::filesystem::path file;
    archive* writer = nullptr;
};

} // namespace Dravik::Publish
