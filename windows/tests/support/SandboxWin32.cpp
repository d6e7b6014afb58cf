// The sandbox of tests/support/Sandbox.h on Windows: a fresh folder under the user's temporary folder.
#include "support/Sandbox.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace Dravik::Test {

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
    const fs::path temporary = fs::temp_directory_path();
    for (unsigned attempt = 0;; ++attempt) {
        fs::path candidate = temporary / ("dravik-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                          std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
        // CreateDirectory fails when the name exists: the folder is ours alone.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            root = fs::canonical(candidate);
            break;
        }
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    previousFolder = fs::current_path();
    fs::current_path(root);
}

void Sandbox::TearDown() {
    std::error_code error;
    fs::current_path(previousFolder, error);
    // A test may leave read-only files behind; clear the attribute so the removal succeeds.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root, error);
}

} // namespace Dravik::Test
