#include "publish/ArchiveWriter.h"

#include "publish/PublishError.h"

#include <archive.h>
#include <archive_entry.h>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace Dravik::Publish {

namespace {

using Entry = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

Entry newEntry(const std::string& name, std::uintmax_t size, unsigned mode) {
    Entry entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), static_cast<mode_t>(mode & 07777));
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    return entry;
}

} // namespace

ArchiveWriter::ArchiveWriter(const fs::path& file) : file(file) {
    writer = archive_write_new();
    if (writer == nullptr)
        throw PublishError("cannot create the archive writer");
    if (archive_write_set_format_7zip(writer) != ARCHIVE_OK)
        fail("7z is not supported by this libarchive");
    if (archive_write_set_format_option(writer, "7zip", "compression", "lzma2") != ARCHIVE_OK)
        fail("LZMA2 is not supported by this libarchive");
    if (archive_write_open_filename(writer, file.c_str()) != ARCHIVE_OK)
        fail("cannot create");
}

ArchiveWriter::~ArchiveWriter() {
    if (writer != nullptr)
        archive_write_free(writer);
}

void ArchiveWriter::fail(const std::string& what) {
    std::string reason = writer != nullptr && archive_error_string(writer) != nullptr
                             ? std::string(": ") + archive_error_string(writer)
                             : "";
    throw PublishError(file.string() + ": " + what + reason);
}

void ArchiveWriter::addFile(const std::string& name, const fs::path& source, unsigned mode) {
    std::error_code error;
    std::uintmax_t size = fs::file_size(source, error);
    std::ifstream in(source, std::ios::binary);
    if (error || !in)
        throw PublishError("cannot read " + source.string());
    Entry entry = newEntry(name, size, mode);
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK)
        fail("cannot add " + name);
    std::vector<char> buffer(1 << 20);
    std::uintmax_t written = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize count = in.gcount();
        if (count > 0 && archive_write_data(writer, buffer.data(), static_cast<size_t>(count)) != count)
            fail("cannot add " + name);
        written += static_cast<std::uintmax_t>(count);
    }
    // A file that changed size while it was read would leave an item of the wrong length.
    if (in.bad() || written != size)
        throw PublishError("cannot read " + source.string() + " (did it change while it was read?)");
    if (archive_write_finish_entry(writer) != ARCHIVE_OK)
        fail("cannot add " + name);
}

void ArchiveWriter::addText(const std::string& name, const std::string& text, unsigned mode) {
    Entry entry = newEntry(name, text.size(), mode);
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK)
        fail("cannot add " + name);
    if (!text.empty() &&
        archive_write_data(writer, text.data(), text.size()) != static_cast<la_ssize_t>(text.size()))
        fail("cannot add " + name);
    if (archive_write_finish_entry(writer) != ARCHIVE_OK)
        fail("cannot add " + name);
}

void ArchiveWriter::close() {
    if (archive_write_close(writer) != ARCHIVE_OK)
        fail("cannot finish");
    archive_write_free(writer);
    writer = nullptr;
}

} // namespace Dravik::Publish
