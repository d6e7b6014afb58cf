/*
 * Gives each test a new current folder and clears it away afterwards, with helpers that read and
 * write whole files as bytes. The current folder belongs to the whole process, so two such tests
 * cannot run side by side in threads.
 */
#include "support/Sandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Dravik::Test {

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const fs::path& path, const std::string& content) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void Sandbox::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "dravik-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Resolves symbolic links, so root compares equal to the path that current_path() reports.
    root = fs::canonical(pattern);
    previousFolder = fs::current_path();
    fs::current_path(root);
}

void Sandbox::TearDown() {
    std::error_code error;
    // Leaves the folder before it is removed; the error_code keeps a failure from throwing.
    fs::current_path(previousFolder, error);
    // A test may leave read-only folders behind; open them up so the removal succeeds.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    // The iterator visits only what lies below root, so root itself is opened up separately.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(root, error);
}

} // namespace Dravik::Test
