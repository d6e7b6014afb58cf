// Installation of one archive without manifest into a game folder, the way the launcher installs it:
// extraction into "_dravik/<archive name>" inside the game folder, the extracted tree put into the game
// folder by the core's folder copy, then the extraction folder removed. bench_Install ARCHIVE GAME
#include "core/Core.h"
#include "events/ErrorContainer.h"
#include "system/ArchiveManager.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE GAME\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path archive = argv[1];
    const fs::path game = argv[2];
    const fs::path folder = game / "_dravik" / archive.stem();
    auto start = std::chrono::steady_clock::now();
    try {
        fs::create_directories(folder);
        Dravik::ArchiveManager::extract(archive, folder);
    } catch (const Dravik::ErrorContainer& error) {
        std::fprintf(stderr, "%s [%s]\n", error.message.c_str(), error.display().c_str());
        return 1;
    }
    Dravik::Core& core = Dravik::Core::instance();
    core.countFiles(folder);
    if (!core.copyFolder(folder, game)) {
        std::fprintf(stderr, "copy into %s failed\n", game.c_str());
        return 1;
    }
    std::error_code error;
    fs::remove_all(folder, error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "install: %.3f s\n", seconds);
    return 0;
}
