/*
 * Builds a 7z file for a test through libarchive: the writer is configured and opened, each item
 * becomes a header with data where it has some, and closing completes the file. Failed checks are
 * fatal assertions, which return from this function only, so the calling test goes on unless it
 * looks for them.
 */
#include "support/ArchiveFixture.h"

#include "system/Utf8Locale.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace Dravik::Test {

void writeSevenZipArchive(const std::filesystem::path& archivePath, const std::vector<ArchiveItem>& items,
                          const std::string& compression) {
    // Names are given in UTF-8 whatever the test's locale.
    ScopedUtf8Locale utf8Names;
    archive* writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_7zip(writer), ARCHIVE_OK);
    // The option is addressed to the 7zip format, which therefore has to be chosen first.
    ASSERT_EQ(archive_write_set_format_option(writer, "7zip", "compression", compression.c_str()), ARCHIVE_OK)
        << archive_error_string(writer);
    ASSERT_EQ(archive_write_open_filename(writer, archivePath.c_str()), ARCHIVE_OK)
        << archive_error_string(writer);
    for (const ArchiveItem& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_mtime(entry, 1700000000, 0);
        if (item.kind == ArchiveItem::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (item.kind == ArchiveItem::SymbolicLink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            // The target of a link travels in the header, so no data follows for it.
            archive_entry_set_symlink(entry, item.content.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size is part of the header and must be set before it is written.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        }
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        if (item.kind == ArchiveItem::File && !item.content.empty()) {
            // Unlike the other calls, this one returns the number of bytes taken, so a short write
            // shows as a mismatch.
            ASSERT_EQ(archive_write_data(writer, item.content.data(), item.content.size()),
                      static_cast<la_ssize_t>(item.content.size()));
        }
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
    archive_write_free(writer);
}

} // namespace Dravik::Test
