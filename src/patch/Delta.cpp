#include "patch/Delta.h"

#include "core/Log.h"
#include "patch/DeltaProgram.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace Dravik {

namespace {

constexpr int sourceCacheSize = 8 << 20;

// A relative path that starts with "-" would be read by the program as an option.
std::string asArgument(const std::filesystem::path& path) {
    std::string text = path.string();
    if (!text.empty() && text[0] == '-')
        text = "./" + text;
    return text;
}

bool isReadable(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

void logProgramText(const std::string& text, bool failed) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty()) {
            if (failed)
                LOG(ERROR, "xdelta3 : %s", line.c_str());
            else
                LOG(WARN, "xdelta3 : %s", line.c_str());
        }
        start = end + 1;
    }
}

int finish(int result, const std::filesystem::path& outputPath) {
    if (result != 0) {
        std::fprintf(stderr, "Decode error: %d\n", result);
        LOG(ERROR, "Decode error: %d", result);
        // A half-written output must not be mistaken for a rebuilt file.
        std::error_code error;
        std::filesystem::remove(outputPath, error);
    }
    return result;
}

} // namespace

int applyDelta(const std::filesystem::path& sourcePath, const std::filesystem::path& deltaPath,
               const std::filesystem::path& outputPath) {
    std::error_code error;
    if (!isReadable(deltaPath) || std::filesystem::is_directory(deltaPath, error)) {
        LOG(ERROR, "Impossible d'ouvrir le diff %s", deltaPath.string().c_str());
        std::fprintf(stderr, "Decode error: %d\n", deltaUnreadable);
        return deltaUnreadable;
    }

    // -c: the program writes the rebuilt file to us, and we to the disk, so a write the disk refuses (no
    // room, no permission) is told apart from a delta that does not fit its source.
    // -A=: the delta's own header may name a source file; only the source given here is ever read.
    // -B: the source is a file the program re-reads at will, so its cache of source blocks can stay small;
    // the default 64 MiB costs more in page faults than it saves in reads, and triples the memory.
    std::vector<std::string> arguments = {"xdelta3", "-d", "-c",
                                          "-A=",     "-B", std::to_string(sourceCacheSize)};
    // Without a readable source the delta is decoded alone; one that copies from its source fails.
    if (isReadable(sourcePath) && !std::filesystem::is_directory(sourcePath, error)) {
        arguments.push_back("-s");
        arguments.push_back(asArgument(sourcePath));
    }
    arguments.push_back(asArgument(deltaPath));

    DeltaProgramResult run = runDeltaProgram(arguments, outputPath);
    if (run.outputFailed) {
        LOG(ERROR, "Impossible d'ecrire le fichier %s", run.outputErrorText.c_str());
        if (run.status < 0 && run.errorText.empty()) {
            // Nothing was started: the output could not even be created.
            std::fprintf(stderr, "Decode error: %d\n", deltaOutputUnwritable);
            return deltaOutputUnwritable;
        }
        return finish(deltaOutputUnwritable, outputPath);
    }
    if (run.status < 0) {
        logProgramText(run.errorText, true);
        return finish(deltaProgramNotStarted, outputPath);
    }
    logProgramText(run.errorText, run.status != 0);
    return finish(run.status, outputPath);
}

} // namespace Dravik
