#include "system/ArchiveManager.h"

#include "core/Log.h"
#include "events/ErrorContainer.h"
#include "system/ArchiveManagerFolders.h"
#include "system/ArchiveOutputFolder.h"
#include "system/Utf8Locale.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace Dravik {

namespace {

constexpr int codeUnsupported = 1;
constexpr int codeNoMemory = 2;
constexpr int codeCrc = 3;
constexpr int codeData = 4;
constexpr int codeFailed = 5;
constexpr int codeOther = 6;
constexpr int codeCannotOpenInput = 15;

// The error numbers the reader gives to malformed input and to failures of its own.
constexpr int readerFormatError = EILSEQ;
constexpr int readerMiscError = -1;

// The reader asks for large pieces of the archive at a time.
constexpr std::size_t readBlockSize = 1 << 20;
// More readers than this only add memory (each holds its own dictionary).
constexpr unsigned maxParallelRuns = 8;

std::string codeText(int code, int decoderError = 0) {
    switch (code) {
    case 0:
        return "Everything is Ok";
    case codeUnsupported:
        return "decoder doesn't support this archive";
    case codeNoMemory:
        return "can not allocate memory";
    case codeCrc:
        return "CRC error";
    case codeData:
        return "Data error";
    case codeFailed:
        return "Failed without reason";
    case codeCannotOpenInput:
        return "can not open input file";
    case ArchiveOutputFolder::CannotCreate:
        return "can not open output file";
    case ArchiveOutputFolder::CannotWrite:
        return "can not write output file";
    case ArchiveOutputFolder::CannotClose:
        return "can not close output file";
    case ArchiveOutputFolder::Unsafe:
        return "unsafe item name";
    default:
        return "ERROR #" + std::to_string(decoderError);
    }
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The reader's failures, sorted into the driver's decoder codes by what the reader says about them.
int decoderCode(archive* reader) {
    int error = archive_errno(reader);
    const char* described = archive_error_string(reader);
    std::string text = described != nullptr ? described : "";
    LOG(ERROR, "Decodeur 7z : %s (%d)", text.c_str(), error);
    if (error == ENOMEM || contains(text, "memory"))
        return codeNoMemory;
    if (contains(text, "CRC"))
        return codeCrc;
    if (contains(text, "nsupported") || contains(text, "not supported") || contains(text, "Unrecognized") ||
        contains(text, "encrypted"))
        return codeUnsupported;
    if (error == readerFormatError || contains(text, "Damaged") || contains(text, "Malformed") ||
        contains(text, "Truncated") || contains(text, "ecompression") || contains(text, "corrupt"))
        return codeData;
    if (error == readerMiscError || error == 0)
        return codeFailed;
    return codeOther;
}

ArchiveManager::Outcome outcomeOf(int code, int decoderError = 0) {
    return {code, codeText(code, decoderError)};
}

ArchiveManager::Outcome decoderOutcome(archive* reader) {
    int code = decoderCode(reader);
    return outcomeOf(code, archive_errno(reader));
}

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// Streams the data of the current item into the open item of the output folder.
ArchiveManager::Outcome copyItemData(archive* reader, ArchiveOutputFolder& output) {
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return outcomeOf(0);
        // A data CRC mismatch comes as a warning: it is a failure all the same.
        if (status != ARCHIVE_OK)
            return decoderOutcome(reader);
        if (size > 0) {
            ArchiveOutputFolder::Result written = output.write(offset, block, size);
            if (written != ArchiveOutputFolder::Ok)
                return outcomeOf(written);
        }
    }
}

// Items [first, end) of the archive in its order, folders counted, extracted with a reader of their own.
struct Run {
    std::size_t first = 0;
    std::size_t end = 0;
    bool runHere = false;
    ArchiveManager::Outcome outcome;
};

// The earliest item that failed so far: the runs after it stop, their work would be thrown away.
struct StopMark {
    std::atomic<std::size_t> item{std::numeric_limits<std::size_t>::max()};

    void failedAt(std::size_t index) {
        std::size_t current = item.load();
        while (index < current && !item.compare_exchange_weak(current, index)) {
        }
    }
};

std::mutex outputLineMutex;

void extractRun(const std::string& archivePath, const std::string& outputFolder, Run& run, StopMark& stop) {
    auto fail = [&](ArchiveManager::Outcome outcome, std::size_t index) {
        run.outcome = std::move(outcome);
        stop.failedAt(index);
    };
    // Item names are stored in Unicode; they become UTF-8 file names under any process locale.
    ScopedUtf8Locale utf8Names;
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader)
        return fail(outcomeOf(codeNoMemory), run.first);
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), readBlockSize) != ARCHIVE_OK)
        return fail(decoderOutcome(reader.get()), run.first);

    ArchiveOutputFolder output(outputFolder);
    for (std::size_t index = 0; index < run.end; ++index) {
        if (index >= run.first && index > stop.item.load())
            return;
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings here concern metadata (names in another character set, times); the UTF-8 name is used.
        if (status < ARCHIVE_WARN)
            return fail(decoderOutcome(reader.get()), index);
        // Items of earlier runs are passed over unread, which costs no decoding.
        if (index < run.first || archive_entry_filetype(entry) == AE_IFDIR)
            continue;

        const char* utf8Name = archive_entry_pathname_utf8(entry);
        const char* plainName = archive_entry_pathname(entry);
        std::string name = utf8Name != nullptr ? utf8Name : plainName != nullptr ? plainName : "";
        {
            std::lock_guard<std::mutex> lock(outputLineMutex);
            std::printf("File : %s\n", name.c_str());
        }

        std::vector<std::string> components = ArchiveManager::safeComponents(name);
        // Links and special files have no place in an update; a link could also lead later items astray.
        if (components.empty() || archive_entry_filetype(entry) != AE_IFREG) {
            LOG(ERROR, "Element refuse dans l'archive : %s", name.c_str());
            return fail(outcomeOf(ArchiveOutputFolder::Unsafe), index);
        }

        ArchiveOutputFolder::Result opened = output.openItem(components, archive_entry_perm(entry));
        if (opened != ArchiveOutputFolder::Ok) {
            if (opened == ArchiveOutputFolder::Unsafe)
                LOG(ERROR, "Element refuse dans l'archive : %s", name.c_str());
            return fail(outcomeOf(opened), index);
        }
        ArchiveManager::Outcome copied = copyItemData(reader.get(), output);
        if (copied.code != 0) {
            output.discardItem();
            return fail(copied, index);
        }
        ArchiveOutputFolder::Result closed = output.closeItem();
        if (closed != ArchiveOutputFolder::Ok)
            return fail(outcomeOf(closed), index);
    }
}

std::string asciiLowerCase(std::string text) {
    for (char& character : text)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    return text;
}

// The first item of each run of folders to decode side by side, or just {0} when the archive is better
// decoded in one pass: one folder, one processor, a header this reader does not follow, or items whose
// order matters (the same name twice, a name that another item needs as a folder).
std::vector<std::size_t> parallelStarts(const std::string& archivePath, const ArchiveFolderLayout& layout) {
    unsigned processors = std::thread::hardware_concurrency();
    if (processors < 2)
        return {0};
    std::vector<std::size_t> starts = splitArchiveItems(layout, std::min(processors, maxParallelRuns));
    if (starts.size() < 2)
        return {0};

    ScopedUtf8Locale utf8Names;
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader)
        return {0};
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), readBlockSize) != ARCHIVE_OK)
        return {0};
    std::set<std::string> files;
    std::set<std::string> folders;
    std::size_t items = 0;
    for (;; ++items) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return {0};
        if (archive_entry_filetype(entry) == AE_IFDIR)
            continue;
        const char* utf8Name = archive_entry_pathname_utf8(entry);
        const char* plainName = archive_entry_pathname(entry);
        std::vector<std::string> components =
            ArchiveManager::safeComponents(utf8Name != nullptr    ? utf8Name
                                           : plainName != nullptr ? plainName
                                                                  : "");
        // Names that differ in letter case only may be one file on the disk: such items go in one pass,
        // where the output folder sees them meet.
        std::string path;
        for (std::size_t index = 0; index < components.size(); ++index) {
            path += (index == 0 ? "" : "/") + components[index];
            if (index + 1 < components.size())
                folders.insert(asciiLowerCase(path));
        }
        if (!files.insert(asciiLowerCase(path)).second)
            return {0};
    }
    if (items != layout.itemFolders.size())
        return {0};
    for (const std::string& folder : folders)
        if (files.count(folder) != 0)
            return {0};
    return starts;
}

} // namespace

std::vector<std::string> ArchiveManager::safeComponents(const std::string& itemName) {
    std::string name = itemName;
    for (char& character : name)
        if (character == '\\')
            character = '/';
    if (name.empty() || name[0] == '/')
        return {};
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string component = name.substr(start, end - start);
        if (component == "..")
            return {};
        if (!component.empty() && component != ".")
            components.push_back(component);
        start = end + 1;
    }
    return components;
}

ArchiveManager::Outcome ArchiveManager::runDriver(const std::string& archivePath,
                                                  const std::string& outputFolder) {
    std::error_code error;
    if (std::filesystem::is_directory(archivePath, error) || !std::ifstream(archivePath, std::ios::binary))
        return outcomeOf(codeCannotOpenInput);

    // The header is read first, by a reader whose memory is bounded: the decoder sizes its tables by the
    // header's counts and allocates the dictionaries its coders ask for, once per attempt, before it
    // checks a single byte against them.
    ArchiveFolderLayout layout;
    ArchiveHeader header = readArchiveFolderLayout(archivePath, layout);
    if (header == ArchiveHeader::OversizedDictionary) {
        LOG(ERROR, "Dictionnaire demesure dans l'archive : %s", archivePath.c_str());
        return outcomeOf(codeData);
    }
    if (header == ArchiveHeader::ImpossibleCount) {
        LOG(ERROR, "En-tete incoherent dans l'archive : %s", archivePath.c_str());
        return outcomeOf(codeData);
    }
    std::vector<std::size_t> starts =
        header == ArchiveHeader::Read ? parallelStarts(archivePath, layout) : std::vector<std::size_t>{0};
    if (starts.size() < 2) {
        Run run;
        run.end = std::numeric_limits<std::size_t>::max();
        StopMark noStop;
        extractRun(archivePath, outputFolder, run, noStop);
        return run.outcome;
    }

    // One reader per run of folders: a reader skips the items before its run without decoding them.
    std::vector<Run> runs(starts.size());
    for (std::size_t index = 0; index < starts.size(); ++index) {
        runs[index].first = starts[index];
        runs[index].end =
            index + 1 < starts.size() ? starts[index + 1] : std::numeric_limits<std::size_t>::max();
    }
    StopMark stop;
    std::vector<std::thread> workers;
    for (std::size_t index = 1; index < runs.size(); ++index) {
        try {
            workers.emplace_back(extractRun, std::cref(archivePath), std::cref(outputFolder),
                                 std::ref(runs[index]), std::ref(stop));
        } catch (const std::exception&) {
            // No thread to spare: the run is done here, after the others.
            runs[index].runHere = true;
        }
    }
    extractRun(archivePath, outputFolder, runs[0], stop);
    for (std::size_t index = 1; index < runs.size(); ++index)
        if (runs[index].runHere)
            extractRun(archivePath, outputFolder, runs[index], stop);
    for (std::thread& worker : workers)
        worker.join();

    // The failure of the earliest item is the one a single pass would have met first.
    for (const Run& run : runs)
        if (run.outcome.code != 0)
            return run.outcome;
    return outcomeOf(0);
}

bool ArchiveManager::extract(const std::filesystem::path& archivePath,
                             const std::filesystem::path& outputFolder) {
    std::error_code error;
    const std::string archiveText = archivePath.string();
    const std::string folderText = outputFolder.string();
    if (!std::filesystem::exists(archivePath, error)) {
        ErrorContainer failure(Errors::ArchiveMissing);
        failure.message = "Fichier à décompresser " + archiveText + " introuvable";
        LOG(ERROR, "Fichier à décompresser %s introuvable", archiveText.c_str());
        throw failure;
    }
    if (!std::filesystem::exists(outputFolder, error)) {
        ErrorContainer failure(Errors::OutputFolderMissing);
        failure.message = "R\uFFFDpertoire de sortie " + folderText + " introuvable";
        LOG(ERROR, "R\uFFFDpertoire de sortie %s introuvable", folderText.c_str());
        throw failure;
    }
    if (!std::filesystem::is_directory(outputFolder, error)) {
        ErrorContainer failure(Errors::OutputNotAFolder);
        failure.message = folderText + " n'est pas un nom de r\uFFFDpertoire valide";
        LOG(ERROR, "%s n'est pas un nom de r\uFFFDpertoire valide", folderText.c_str());
        throw failure;
    }

    Outcome outcome = runDriver(archiveText, folderText);
    std::fflush(stdout);
    if (outcome.code < 1)
        return true;

    ErrorContainer failure(withCode(Errors::ArchiveItemFailed, outcome.code));
    failure.message = "Erreur sur l'archive " + archiveText + " : " + outcome.text;
    LOG(ERROR, "Erreur sur l'archive %s : %s", archiveText.c_str(), outcome.text.c_str());
    throw failure;
}

} // namespace Dravik
