/*
 * Gives the fuzz targets a private temporary folder, a way to put input bytes into a file there,
 * and a common way to stop on a broken property. The folder is made on the first call and the same
 * path is returned afterwards; writing an input makes that call itself. Failures end in an abort,
 * which skips the exit handlers, so the folder and its last input stay on disk.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace DravikFuzz {

namespace fs = std::filesystem;

const fs::path& workFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "dravik-fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so from here on the pattern holds the real
        // folder name.
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("cannot create the work folder", pattern);
        fs::path created = pattern;
        std::error_code error;
        fs::create_symlink("/dev/null", created / "logs.log", error);
        fs::current_path(created, error);
        if (error)
            fail("cannot enter the work folder", pattern);
        // Removed at exit so long runs leave nothing behind; a crash leaves it for the post-mortem.
        std::atexit([] {
            std::error_code ignored;
            // Steps out of the folder before it is deleted.
            fs::current_path(fs::temp_directory_path(), ignored);
            fs::remove_all(workFolder(), ignored);
        });
        return created;
    }();
    return folder;
}

fs::path writeInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    fs::path path = workFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing first flushes the buffered bytes, so the test below also catches a failure in that
    // last write.
    out.close();
    if (!out)
        fail("cannot write the input file", path.string());
    return path;
}

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** property violated: %s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace DravikFuzz
