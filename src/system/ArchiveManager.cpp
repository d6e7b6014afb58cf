#include "system/ArchiveManager.h"

#include "core/Log.h"
#include "events/ErrorContainer.h"
#include "system/ArchiveOutputFolder.h"
#include "system/Utf8Locale.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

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

    // Item names are stored in Unicode; they become UTF-8 file names under any process locale.
    ScopedUtf8Locale utf8Names;
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader)
        return outcomeOf(codeNoMemory);
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), readBlockSize) != ARCHIVE_OK)
        return decoderOutcome(reader.get());

    ArchiveOutputFolder output(outputFolder);
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings here concern metadata (names in another character set, times); the UTF-8 name is used.
        if (status < ARCHIVE_WARN)
            return decoderOutcome(reader.get());
        if (archive_entry_filetype(entry) == AE_IFDIR)
            continue;

        const char* utf8Name = archive_entry_pathname_utf8(entry);
        const char* plainName = archive_entry_pathname(entry);
        std::string name = utf8Name != nullptr ? utf8Name : plainName != nullptr ? plainName : "";
        std::printf("File : %s", name.c_str());

        std::vector<std::string> components = safeComponents(name);
        // Links and special files have no place in an update; a link could also lead later items astray.
        if (components.empty() || archive_entry_filetype(entry) != AE_IFREG) {
            LOG(ERROR, "Element refuse dans l'archive : %s", name.c_str());
            return outcomeOf(ArchiveOutputFolder::Unsafe);
        }

        ArchiveOutputFolder::Result opened = output.openItem(components, archive_entry_perm(entry));
        if (opened != ArchiveOutputFolder::Ok) {
            if (opened == ArchiveOutputFolder::Unsafe)
                LOG(ERROR, "Element refuse dans l'archive : %s", name.c_str());
            return outcomeOf(opened);
        }
        Outcome copied = copyItemData(reader.get(), output);
        if (copied.code != 0) {
            output.discardItem();
            return copied;
        }
        ArchiveOutputFolder::Result closed = output.closeItem();
        if (closed != ArchiveOutputFolder::Ok)
            return outcomeOf(closed);
        std::printf("\n");
    }
    return outcomeOf(0);
}

bool ArchiveManager::extract(const std::filesystem::path& archivePath,
                             const std::filesystem::path& outputFolder) {
    std::error_code error;
    const std::string archiveText = archivePath.string();
    const std::string folderText = outputFolder.string();
    if (!std::filesystem::exists(archivePath, error)) {
        ErrorContainer failure(1, 1, 0);
        failure.message = "Fichier à décompresser " + archiveText + " introuvable";
        LOG(ERROR, "Fichier à décompresser %s introuvable", archiveText.c_str());
        throw failure;
    }
    if (!std::filesystem::exists(outputFolder, error)) {
        ErrorContainer failure(1, 2, 0);
        failure.message = "R\uFFFDpertoire de sortie " + folderText + " introuvable";
        LOG(ERROR, "R\uFFFDpertoire de sortie %s introuvable", folderText.c_str());
        throw failure;
    }
    if (!std::filesystem::is_directory(outputFolder, error)) {
        ErrorContainer failure(1, 3, 0);
        failure.message = folderText + " n'est pas un nom de r\uFFFDpertoire valide";
        LOG(ERROR, "%s n'est pas un nom de r\uFFFDpertoire valide", folderText.c_str());
        throw failure;
    }

    Outcome outcome = runDriver(archiveText, folderText);
    std::fflush(stdout);
    if (outcome.code < 1)
        return true;

    ErrorContainer failure(1, 4, outcome.code);
    failure.message = "Erreur sur l'archive " + archiveText + " : " + outcome.text;
    LOG(ERROR, "Erreur sur l'archive %s : %s", archiveText.c_str(), outcome.text.c_str());
    throw failure;
}

} // namespace Dravik
