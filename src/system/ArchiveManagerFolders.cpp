#include "system/ArchiveManagerFolders.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Dravik {

namespace {

// Header sizes beyond this are not worth planning for: such an archive is decoded in one pass.
constexpr std::uint64_t maxHeaderSize = 64 << 20;
constexpr std::uint64_t maxCount = 1 << 24;

enum PropertyId : std::uint64_t {
    End = 0,
    Header = 1,
    ArchiveProperties = 2,
    AdditionalStreamsInfo = 3,
    MainStreamsInfo = 4,
    FilesInfo = 5,
    PackInfo = 6,
    UnpackInfo = 7,
    SubStreamsInfo = 8,
    Size = 9,
    Crc = 10,
    Folder = 11,
    CodersUnpackSize = 12,
    NumUnpackStream = 13,
    EmptyStream = 14,
    EncodedHeader = 23,
};

struct BadLayout : std::runtime_error {
    BadLayout() : std::runtime_error("unexpected 7z header") {}
};

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::uint8_t byte() {
        if (position >= size)
            throw BadLayout();
        return data[position++];
    }

    // The header's variable-length numbers: the leading one bits of the first byte count the bytes that
    // follow, little-endian, above the first byte's remaining bits.
    std::uint64_t number() {
        std::uint8_t first = byte();
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int index = 0; index < 8; ++index) {
            if ((first & mask) == 0) {
                std::uint64_t high = first & (mask - 1u);
                return value | (high << (8 * index));
            }
            value |= static_cast<std::uint64_t>(byte()) << (8 * index);
            mask >>= 1;
        }
        return value;
    }

    std::uint64_t count() {
        std::uint64_t value = number();
        if (value > maxCount)
            throw BadLayout();
        return value;
    }

    void skip(std::uint64_t count) {
        if (count > size - position)
            throw BadLayout();
        position += static_cast<std::size_t>(count);
    }

    const std::uint8_t* here() const { return data + position; }

    std::vector<bool> bits(std::uint64_t count) {
        std::vector<bool> values(count);
        std::uint8_t current = 0;
        for (std::uint64_t index = 0; index < count; ++index) {
            if (index % 8 == 0)
                current = byte();
            values[index] = (current & (0x80 >> (index % 8))) != 0;
        }
        return values;
    }

    // A digest list: which of count values are present; their CRCs are skipped.
    std::vector<bool> digests(std::uint64_t count) {
        std::vector<bool> defined = byte() != 0 ? std::vector<bool>(count, true) : bits(count);
        skip(4 * static_cast<std::uint64_t>(std::count(defined.begin(), defined.end(), true)));
        return defined;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

struct FolderInfo {
    // Method id and properties of the first coder, for the compressed header.
    std::vector<std::uint8_t> method;
    std::vector<std::uint8_t> properties;
    std::size_t coders = 0;
    std::vector<std::uint64_t> unpackSizes;
    bool crcDefined = false;
    std::uint64_t unpackStreams = 1;

    std::uint64_t size() const {
        return unpackSizes.empty() ? 0 : *std::max_element(unpackSizes.begin(), unpackSizes.end());
    }
};

struct StreamsInfo {
    std::uint64_t packPosition = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<FolderInfo> folders;
};

FolderInfo readFolder(ByteReader& reader, std::uint64_t& outStreams) {
    FolderInfo folder;
    std::uint64_t coders = reader.number();
    if (coders == 0 || coders > 64)
        throw BadLayout();
    std::uint64_t inStreams = 0;
    outStreams = 0;
    for (std::uint64_t index = 0; index < coders; ++index) {
        std::uint8_t flags = reader.byte();
        // Alternative methods were never written by any known tool.
        if ((flags & 0x80) != 0)
            throw BadLayout();
        std::vector<std::uint8_t> method(flags & 0x0F);
        for (std::uint8_t& part : method)
            part = reader.byte();
        std::uint64_t coderIn = 1;
        std::uint64_t coderOut = 1;
        if ((flags & 0x10) != 0) {
            coderIn = reader.count();
            coderOut = reader.count();
        }
        inStreams += coderIn;
        outStreams += coderOut;
        std::vector<std::uint8_t> properties;
        if ((flags & 0x20) != 0) {
            std::uint64_t length = reader.count();
            const std::uint8_t* start = reader.here();
            reader.skip(length);
            properties.assign(start, start + length);
        }
        if (index == 0) {
            folder.method = method;
            folder.properties = properties;
        }
    }
    if (outStreams == 0 || outStreams > 64 || inStreams > 64 || inStreams < outStreams - 1)
        throw BadLayout();
    for (std::uint64_t index = 0; index + 1 < outStreams; ++index) {
        reader.number();
        reader.number();
    }
    std::uint64_t packed = inStreams - (outStreams - 1);
    if (packed > 1)
        for (std::uint64_t index = 0; index < packed; ++index)
            reader.number();
    folder.coders = static_cast<std::size_t>(coders);
    return folder;
}

StreamsInfo readStreamsInfo(ByteReader& reader) {
    StreamsInfo info;
    for (;;) {
        std::uint64_t id = reader.number();
        if (id == End)
            return info;
        if (id == PackInfo) {
            info.packPosition = reader.number();
            info.packSizes.resize(reader.count());
            for (;;) {
                std::uint64_t part = reader.number();
                if (part == End)
                    break;
                if (part == Size) {
                    for (std::uint64_t& size : info.packSizes)
                        size = reader.number();
                } else if (part == Crc) {
                    reader.digests(info.packSizes.size());
                } else {
                    throw BadLayout();
                }
            }
        } else if (id == UnpackInfo) {
            if (reader.number() != Folder)
                throw BadLayout();
            info.folders.resize(reader.count());
            if (reader.byte() != 0)
                throw BadLayout();
            std::vector<std::uint64_t> outStreams(info.folders.size());
            for (std::size_t index = 0; index < info.folders.size(); ++index)
                info.folders[index] = readFolder(reader, outStreams[index]);
            if (reader.number() != CodersUnpackSize)
                throw BadLayout();
            for (std::size_t index = 0; index < info.folders.size(); ++index)
                for (std::uint64_t stream = 0; stream < outStreams[index]; ++stream)
                    info.folders[index].unpackSizes.push_back(reader.number());
            for (;;) {
                std::uint64_t part = reader.number();
                if (part == End)
                    break;
                if (part != Crc)
                    throw BadLayout();
                std::vector<bool> defined = reader.digests(info.folders.size());
                for (std::size_t index = 0; index < info.folders.size(); ++index)
                    info.folders[index].crcDefined = defined[index];
            }
        } else if (id == SubStreamsInfo) {
            for (;;) {
                std::uint64_t part = reader.number();
                if (part == End)
                    break;
                if (part == NumUnpackStream) {
                    for (FolderInfo& folder : info.folders)
                        folder.unpackStreams = reader.count();
                } else if (part == Size) {
                    for (const FolderInfo& folder : info.folders)
                        for (std::uint64_t stream = 1; stream < folder.unpackStreams; ++stream)
                            reader.number();
                } else if (part == Crc) {
                    std::uint64_t unknown = 0;
                    for (const FolderInfo& folder : info.folders)
                        if (folder.unpackStreams != 1 || !folder.crcDefined)
                            unknown += folder.unpackStreams;
                    reader.digests(unknown);
                } else {
                    throw BadLayout();
                }
            }
        } else {
            throw BadLayout();
        }
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::vector<std::uint8_t> readAt(std::FILE* file, std::uint64_t offset, std::uint64_t size) {
    if (size > maxHeaderSize || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
        throw BadLayout();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw BadLayout();
    return bytes;
}

// Decodes a header compressed with LZMA or LZMA2, the only methods used for headers.
std::vector<std::uint8_t> decodeHeader(std::FILE* file, const StreamsInfo& info) {
    if (info.folders.size() != 1 || info.packSizes.size() != 1 || info.folders[0].coders != 1)
        throw BadLayout();
    const FolderInfo& folder = info.folders[0];
    std::uint64_t unpackSize = folder.size();
    if (unpackSize == 0 || unpackSize > maxHeaderSize)
        throw BadLayout();
    std::vector<std::uint8_t> packed = readAt(file, 32 + info.packPosition, info.packSizes[0]);

    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    const std::vector<std::uint8_t> lzma = {3, 1, 1};
    const std::vector<std::uint8_t> lzma2 = {0x21};
    if (folder.method == lzma)
        filters[0].id = LZMA_FILTER_LZMA1;
    else if (folder.method == lzma2)
        filters[0].id = LZMA_FILTER_LZMA2;
    else
        throw BadLayout();
    if (lzma_properties_decode(&filters[0], nullptr, folder.properties.data(), folder.properties.size()) !=
        LZMA_OK)
        throw BadLayout();
    std::unique_ptr<void, void (*)(void*)> options(filters[0].options, std::free);

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
        throw BadLayout();
    std::vector<std::uint8_t> header(static_cast<std::size_t>(unpackSize));
    stream.next_in = packed.data();
    stream.avail_in = packed.size();
    stream.next_out = header.data();
    stream.avail_out = header.size();
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK && stream.avail_out > 0) {
        std::size_t before = stream.avail_in + stream.avail_out;
        result = lzma_code(&stream, LZMA_RUN);
        if (stream.avail_in + stream.avail_out == before)
            break;
    }
    lzma_end(&stream);
    if (stream.avail_out != 0 || (result != LZMA_OK && result != LZMA_STREAM_END))
        throw BadLayout();
    return header;
}

void readLayout(const std::string& archivePath, ArchiveFolderLayout& layout) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(archivePath.c_str(), "rb"));
    if (!file)
        throw BadLayout();
    std::vector<std::uint8_t> start = readAt(file.get(), 0, 32);
    static const std::uint8_t signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (std::memcmp(start.data(), signature, sizeof signature) != 0)
        throw BadLayout();
    std::uint64_t nextOffset = 0;
    std::uint64_t nextSize = 0;
    for (int index = 7; index >= 0; --index) {
        nextOffset = nextOffset << 8 | start[12 + index];
        nextSize = nextSize << 8 | start[20 + index];
    }
    if (nextOffset > maxHeaderSize * 1024 * 1024)
        throw BadLayout();
    std::vector<std::uint8_t> header = readAt(file.get(), 32 + nextOffset, nextSize);

    for (int level = 0;; ++level) {
        ByteReader reader(header.data(), header.size());
        std::uint64_t id = reader.number();
        if (id == Header)
            break;
        if (id != EncodedHeader || level == 4)
            throw BadLayout();
        StreamsInfo packedHeader = readStreamsInfo(reader);
        header = decodeHeader(file.get(), packedHeader);
    }

    ByteReader reader(header.data(), header.size());
    reader.number();
    std::uint64_t id = reader.number();
    if (id == ArchiveProperties) {
        while (reader.number() != End)
            reader.skip(reader.number());
        id = reader.number();
    }
    if (id == AdditionalStreamsInfo) {
        readStreamsInfo(reader);
        id = reader.number();
    }
    StreamsInfo main;
    if (id == MainStreamsInfo) {
        main = readStreamsInfo(reader);
        id = reader.number();
    }
    std::vector<bool> emptyStreams;
    std::uint64_t files = 0;
    if (id == FilesInfo) {
        files = reader.count();
        emptyStreams.assign(files, false);
        for (;;) {
            std::uint64_t property = reader.number();
            if (property == End)
                break;
            std::uint64_t size = reader.number();
            if (property == EmptyStream) {
                ByteReader bits(reader.here(), static_cast<std::size_t>(std::min<std::uint64_t>(size, maxHeaderSize)));
                emptyStreams = bits.bits(files);
            }
            reader.skip(size);
        }
    }

    layout.itemFolders.assign(files, -1);
    layout.folderSizes.clear();
    for (const FolderInfo& folder : main.folders)
        layout.folderSizes.push_back(folder.size());
    std::size_t folder = 0;
    std::uint64_t streamsLeft = main.folders.empty() ? 0 : main.folders[0].unpackStreams;
    for (std::uint64_t index = 0; index < files; ++index) {
        if (emptyStreams[index])
            continue;
        while (streamsLeft == 0) {
            if (++folder >= main.folders.size())
                throw BadLayout();
            streamsLeft = main.folders[folder].unpackStreams;
        }
        layout.itemFolders[index] = static_cast<int>(folder);
        --streamsLeft;
    }
}

} // namespace

bool readArchiveFolderLayout(const std::string& archivePath, ArchiveFolderLayout& layout) {
    try {
        readLayout(archivePath, layout);
        return true;
    } catch (const std::exception&) {
        layout = {};
        return false;
    }
}

std::vector<std::size_t> splitArchiveItems(const ArchiveFolderLayout& layout, std::size_t parts) {
    std::vector<std::size_t> starts = {0};
    std::uint64_t total = 0;
    for (std::uint64_t size : layout.folderSizes)
        total += size;
    if (parts < 2 || total == 0)
        return starts;
    // A run ends once it holds its share of the whole; later folders go to the next run.
    std::vector<std::size_t> runOfFolder(layout.folderSizes.size(), 0);
    std::uint64_t sum = 0;
    std::size_t run = 0;
    for (std::size_t folder = 0; folder < layout.folderSizes.size(); ++folder) {
        runOfFolder[folder] = run;
        sum += layout.folderSizes[folder];
        if (run + 1 < parts && sum * parts >= total * (run + 1) - total / (2 * parts))
            ++run;
    }
    std::size_t current = 0;
    for (std::size_t item = 0; item < layout.itemFolders.size(); ++item) {
        int folder = layout.itemFolders[item];
        if (folder < 0)
            continue;
        std::size_t itemRun = runOfFolder[static_cast<std::size_t>(folder)];
        if (itemRun != current) {
            current = itemRun;
            starts.push_back(item);
        }
    }
    return starts;
}

} // namespace Dravik
