/*
 * Checks the replacement of a whole file and the query of space on a volume. A replacement goes
 * through a temporary file whose path replacementTemporaryPath gives, and the tests ask that this
 * file is gone after a success and named in the error after a failure.
 */
#include "system/FileReplace.h"
#include "system/VolumeSpace.h"

#include "support/Sandbox.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace Dravik::Test {

namespace {

using FileReplaceTest = Sandbox;

// The mask drops the file type bits of st_mode, so the result compares directly with values such
// as 0644.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

} // namespace

// The settings file is rewritten whole, keeping the bits the player gave it; a read-only one is still the
// launcher's own to rewrite.
TEST_F(FileReplaceTest, ContentReplacesTheTargetAndKeepsItsPermissions) {
    struct Row {
        const char* name;
        mode_t before;
    } rows[] = {{"plain", 0644}, {"executable", 0755}, {"read-only", 0444}, {"private", 0600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path target = root / row.name;
        writeFile(target, "old content that is longer than the new one");
        // An explicit chmod, because the mode a new file gets depends on the umask.
        ASSERT_EQ(::chmod(target.c_str(), row.before), 0);
        replaceFileWithContent(target, "new");
        EXPECT_EQ(readFile(target), "new");
        EXPECT_EQ(modeOf(target), row.before);
        EXPECT_FALSE(fs::exists(replacementTemporaryPath(target)));
    }
}

TEST_F(FileReplaceTest, ContentCreatesAMissingTarget) {
    const fs::path target = root / "dravik.xml";
    replaceFileWithContent(target, std::string(100000, 'x'));
    EXPECT_EQ(readFile(target), std::string(100000, 'x'));
    EXPECT_FALSE(fs::exists(replacementTemporaryPath(target)));
}

// Nothing is left half-written, and the failure names the file that could not be made.
TEST_F(FileReplaceTest, ContentFailureNamesTheFileAndLeavesNothing) {
    // The parent folder is missing, so the temporary file cannot be created and the target is
    // never reached.
    const fs::path target = root / "missing-folder" / "dravik.xml";
    try {
        replaceFileWithContent(target, "new");
        FAIL() << "no failure";
    } catch (const fs::filesystem_error& failure) {
        EXPECT_EQ(failure.path1(), replacementTemporaryPath(target));
        EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_FALSE(fs::exists(root / "missing-folder"));
}

TEST_F(FileReplaceTest, VolumeSpaceAgreesWithTheStandardLibrary) {
    VolumeSpace space;
    std::error_code error;
    ASSERT_TRUE(queryVolumeSpace(root, space, error)) << error.message();
    fs::space_info standard = fs::space(root);
    // Only the capacity is compared for equality: the free space can change between the two
    // queries.
    EXPECT_EQ(space.capacity, standard.capacity);
    EXPECT_GT(space.capacity, 0u);
    EXPECT_LE(space.available, space.capacity);
    EXPECT_GE(availableSpace(root), 0);

    EXPECT_FALSE(queryVolumeSpace(root / "nowhere", space, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // Unknown, never "no room".
    EXPECT_EQ(availableSpace(root / "nowhere"), -1);
}

} // namespace Dravik::Test
