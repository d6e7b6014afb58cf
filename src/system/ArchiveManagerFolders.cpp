#include "system/ArchiveManagerFolders.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Dravik {

namespace {

// Headers beyond this (about 150,000 items) are not worth planning for: such an archive is decoded in one
// pass. Every count is also bounded by the header bytes left, so the reader's records stay within a few
// times this size whatever the header claims.
constexpr std::uint64_t maxHeaderSize = 16 << 20;
constexpr std::uint64_t maxFolders = 1 << 18;
constexpr std::uint64_t maxItems = 1 << 20;
// Folder sizes past this are nonsense for a game; refusing them keeps the split's sums from overflowing.
constexpr std::uint64_t maxFolderSize = std::uint64_t{1} << 40;
// Dictionaries up to this size are what encoders use at their strongest settings.
constexpr std::uint64_t largeDictionary = 64 << 20;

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

struct OversizedDictionaryFound : std::runtime_error {
    OversizedDictionaryFound() : std::runtime_error("oversized LZMA dictionary") {}
};

struct ImpossibleCountFound : std::runtime_error {
    ImpossibleCountFound() : std::runtime_error("count beyond the header") {}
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

    // A number of things still to come: each takes at least one byte of what is left, so a larger count
    // is a lie, refused before anything is sized by it.
    std::uint64_t count() {
        std::uint64_t value = number();
        if (value > left())
            throw ImpossibleCountFound();
        return value;
    }

    std::size_t left() const { return size - position; }

    void skip(std::uint64_t count) {
        if (count > left())
            throw BadLayout();
        position += static_cast<std::size_t>(count);
    }

    const std::uint8_t* here() const { return data + position; }

    std::vector<bool> bits(std::uint64_t count) {
        if ((count + 7) / 8 > left())
            throw BadLayout();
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
        if (byte() == 0)
            return skipDefined(bits(count));
        if (count > left() / 4)
            throw BadLayout();
        return skipDefined(std::vector<bool>(count, true));
    }

private:
    std::vector<bool> skipDefined(std::vector<bool> defined) {
        skip(4 * static_cast<std::uint64_t>(std::count(defined.begin(), defined.end(), true)));
        return defined;
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

enum class Method : std::uint8_t { Other, Lzma, Lzma2 };

struct FolderInfo {
    // The largest of its unpack sizes: its decoded size.
    std::uint64_t size = 0;
    std::uint64_t unpackStreams = 1;
    // The largest dictionary its LZMA and LZMA2 coders ask for.
    std::uint64_t dictionary = 0;
    std::uint8_t coders = 0;
    std::uint8_t outStreams = 0;
    bool crcDefined = false;
    // The first coder, for a compressed header.
    Method method = Method::Other;
    std::array<std::uint8_t, 5> properties{};
};

struct StreamsInfo {
    std::uint64_t packPosition = 0;
    std::uint64_t packStreams = 0;
    std::uint64_t firstPackSize = 0;
    std::vector<FolderInfo> folders;
};

// The encoders' dictionary sizes: 2^n or 3 * 2^(n-1), from 4 KiB. An encoder shrinks its dictionary to
// the first of these that holds the whole input, so no honest folder asks for more.
std::uint64_t roundedDictionary(std::uint64_t size) {
    for (unsigned shift = 11; shift < 62; ++shift) {
        if (size <= std::uint64_t{2} << shift)
            return std::uint64_t{2} << shift;
        if (size <= std::uint64_t{3} << shift)
            return std::uint64_t{3} << shift;
    }
    return UINT64_MAX;
}

// The dictionary size in the coder's properties, as the decoder would allocate it.
std::uint64_t dictionaryOf(Method method, const std::uint8_t* properties, std::uint64_t length) {
    if (method == Method::Lzma) {
        if (length != 5)
            throw BadLayout();
        return properties[1] | properties[2] << 8 | properties[3] << 16 | std::uint64_t{properties[4]} << 24;
    }
    if (length != 1 || properties[0] > 40)
        throw BadLayout();
    if (properties[0] == 40)
        return UINT32_MAX;
    return std::uint64_t{2u | (properties[0] & 1u)} << (properties[0] / 2 + 11);
}

void readFolder(ByteReader& reader, FolderInfo& folder) {
    std::uint64_t coders = reader.number();
    if (coders == 0 || coders > 64)
        throw BadLayout();
    std::uint64_t inStreams = 0;
    std::uint64_t outStreams = 0;
    for (std::uint64_t index = 0; index < coders; ++index) {
        std::uint8_t flags = reader.byte();
        // Alternative methods were never written by any known tool.
        if ((flags & 0x80) != 0)
            throw BadLayout();
        std::size_t idLength = flags & 0x0F;
        const std::uint8_t* id = reader.here();
        reader.skip(idLength);
        static const std::uint8_t lzma[] = {3, 1, 1};
        Method method = Method::Other;
        if (idLength == sizeof lzma && std::memcmp(id, lzma, sizeof lzma) == 0)
            method = Method::Lzma;
        else if (idLength == 1 && id[0] == 0x21)
            method = Method::Lzma2;
        std::uint64_t coderIn = 1;
        std::uint64_t coderOut = 1;
        if ((flags & 0x10) != 0) {
            coderIn = reader.count();
            coderOut = reader.count();
        }
        inStreams += coderIn;
        outStreams += coderOut;
        std::uint64_t length = 0;
        const std::uint8_t* properties = reader.here();
        if ((flags & 0x20) != 0) {
            length = reader.count();
            properties = reader.here();
            reader.skip(length);
        }
        if (method != Method::Other)
            folder.dictionary = std::max(folder.dictionary, dictionaryOf(method, properties, length));
        if (index == 0) {
            folder.method = method;
            std::copy_n(properties, std::min<std::uint64_t>(length, folder.properties.size()),
                        folder.properties.begin());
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
    folder.coders = static_cast<std::uint8_t>(coders);
    folder.outStreams = static_cast<std::uint8_t>(outStreams);
}

StreamsInfo readStreamsInfo(ByteReader& reader) {
    StreamsInfo info;
    for (;;) {
        std::uint64_t id = reader.number();
        if (id == End)
            return info;
        if (id == PackInfo) {
            info.packPosition = reader.number();
            info.packStreams = reader.count();
            for (;;) {
                std::uint64_t part = reader.number();
                if (part == End)
                    break;
                if (part == Size) {
                    for (std::uint64_t index = 0; index < info.packStreams; ++index) {
                        std::uint64_t size = reader.number();
                        if (index == 0)
                            info.firstPackSize = size;
                    }
                } else if (part == Crc) {
                    reader.digests(info.packStreams);
                } else {
                    throw BadLayout();
                }
            }
        } else if (id == UnpackInfo) {
            if (reader.number() != Folder)
                throw BadLayout();
            std::uint64_t folders = reader.count();
            if (folders > maxFolders)
                throw BadLayout();
            info.folders.assign(folders, FolderInfo());
            if (reader.byte() != 0)
                throw BadLayout();
            for (FolderInfo& folder : info.folders)
                readFolder(reader, folder);
            if (reader.number() != CodersUnpackSize)
                throw BadLayout();
            for (FolderInfo& folder : info.folders)
                for (std::uint8_t stream = 0; stream < folder.outStreams; ++stream)
                    folder.size = std::max(folder.size, reader.number());
            for (const FolderInfo& folder : info.folders) {
                // Checked before any folder is decoded, by this reader or by the extraction's decoder.
                if (folder.dictionary > largeDictionary && folder.dictionary > roundedDictionary(folder.size))
                    throw OversizedDictionaryFound();
                if (folder.size > maxFolderSize)
                    throw BadLayout();
            }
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

// The archive's bytes, from a file or from memory.
class ArchiveBytes {
public:
    explicit ArchiveBytes(std::uint64_t size) : total(size) {}
    virtual ~ArchiveBytes() = default;

    std::uint64_t size() const { return total; }

    // Exactly length bytes at offset, which the caller has checked lie inside the archive.
    virtual bool read(std::uint64_t offset, std::uint8_t* out, std::size_t length) = 0;

private:
    std::uint64_t total;
};

class MemoryBytes : public ArchiveBytes {
public:
    MemoryBytes(const std::uint8_t* bytes, std::size_t size) : ArchiveBytes(size), bytes(bytes) {}

    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t length) override {
        if (length > 0)
            std::memcpy(out, bytes + offset, length);
        return true;
    }

private:
    const std::uint8_t* bytes;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class FileBytes : public ArchiveBytes {
public:
    FileBytes(std::FILE* file, std::uint64_t size) : ArchiveBytes(size), file(file) {}

    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t length) override {
        return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
               std::fread(out, 1, length, file) == length;
    }

private:
    std::FILE* file;
};

// Bytes of the archive, which must lie inside it: a size read from the header is checked against what
// the archive holds before anything is allocated for it.
std::vector<std::uint8_t> readAt(ArchiveBytes& source, std::uint64_t offset, std::uint64_t size) {
    if (size > maxHeaderSize || offset > source.size() || size > source.size() - offset)
        throw BadLayout();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!source.read(offset, bytes.data(), bytes.size()))
        throw BadLayout();
    return bytes;
}

// Where a position counted from the end of the start header lies in the archive.
std::uint64_t afterStartHeader(const ArchiveBytes& source, std::uint64_t position) {
    if (position > source.size() - 32)
        throw BadLayout();
    return 32 + position;
}

struct OptionsFree {
    void operator()(void* options) const { std::free(options); }
};

// Decodes a header compressed with LZMA or LZMA2, the only methods used for headers.
std::vector<std::uint8_t> decodeHeader(ArchiveBytes& source, const StreamsInfo& info) {
    if (info.folders.size() != 1 || info.packStreams != 1 || info.folders[0].coders != 1)
        throw BadLayout();
    const FolderInfo& folder = info.folders[0];
    std::uint64_t unpackSize = folder.size;
    if (unpackSize == 0 || unpackSize > maxHeaderSize || folder.method == Method::Other)
        throw BadLayout();
    // The packed bytes are fed in pieces: only the dictionary and the output grow with the header.
    std::uint64_t packedOffset = afterStartHeader(source, info.packPosition);
    std::uint64_t packedLeft = info.firstPackSize;
    if (packedLeft > source.size() - packedOffset)
        throw BadLayout();
    std::vector<std::uint8_t> input(static_cast<std::size_t>(std::min<std::uint64_t>(packedLeft, 1 << 16)));

    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    filters[0].id = folder.method == Method::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
    std::size_t propertiesLength = folder.method == Method::Lzma ? 5 : 1;
    if (lzma_properties_decode(&filters[0], nullptr, folder.properties.data(), propertiesLength) != LZMA_OK)
        throw BadLayout();
    std::unique_ptr<void, OptionsFree> options(filters[0].options);
    // No match reaches further back than the header's own start: whatever dictionary the properties
    // declare, one of the header's size decodes it.
    auto* lzmaOptions = static_cast<lzma_options_lzma*>(filters[0].options);
    lzmaOptions->dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        lzmaOptions->dict_size, std::max<std::uint64_t>(unpackSize, LZMA_DICT_SIZE_MIN)));

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
        throw BadLayout();
    std::unique_ptr<lzma_stream, decltype(&lzma_end)> decoder(&stream, lzma_end);
    // The output grows with what is decoded, not with the size the header claims.
    std::vector<std::uint8_t> header;
    std::size_t produced = 0;
    lzma_ret result = LZMA_OK;
    while (produced < unpackSize) {
        if (stream.avail_in == 0 && packedLeft > 0) {
            std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(packedLeft, input.size()));
            if (!source.read(packedOffset, input.data(), piece))
                throw BadLayout();
            packedOffset += piece;
            packedLeft -= piece;
            stream.next_in = input.data();
            stream.avail_in = piece;
        }
        if (produced == header.size())
            header.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(unpackSize, std::max<std::size_t>(header.size() * 2, 1 << 16))));
        stream.next_out = header.data() + produced;
        stream.avail_out = header.size() - produced;
        std::size_t before = stream.avail_in + stream.avail_out;
        result = lzma_code(&stream, LZMA_RUN);
        produced = header.size() - stream.avail_out;
        if (result != LZMA_OK || stream.avail_in + stream.avail_out == before)
            break;
    }
    if (produced != unpackSize || (result != LZMA_OK && result != LZMA_STREAM_END))
        throw BadLayout();
    return header;
}

void readLayout(ArchiveBytes& source, ArchiveFolderLayout& layout) {
    std::vector<std::uint8_t> start = readAt(source, 0, 32);
    static const std::uint8_t signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (std::memcmp(start.data(), signature, sizeof signature) != 0)
        throw BadLayout();
    std::uint64_t nextOffset = 0;
    std::uint64_t nextSize = 0;
    for (int index = 7; index >= 0; --index) {
        nextOffset = nextOffset << 8 | start[12 + index];
        nextSize = nextSize << 8 | start[20 + index];
    }
    std::vector<std::uint8_t> header = readAt(source, afterStartHeader(source, nextOffset), nextSize);

    for (int level = 0;; ++level) {
        ByteReader reader(header.data(), header.size());
        std::uint64_t id = reader.number();
        if (id == Header)
            break;
        if (id != EncodedHeader || level == 4)
            throw BadLayout();
        StreamsInfo packedHeader = readStreamsInfo(reader);
        // Only the decoded header is kept.
        std::vector<std::uint8_t>().swap(header);
        header = decodeHeader(source, packedHeader);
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
        // An item may take no byte of its own (no name, no time), so this count only bounds the work.
        files = reader.number();
        if (files > reader.left() || files > maxItems)
            throw BadLayout();
        emptyStreams.assign(files, false);
        for (;;) {
            std::uint64_t property = reader.number();
            if (property == End)
                break;
            std::uint64_t size = reader.number();
            if (size > reader.left())
                throw BadLayout();
            if (property == EmptyStream) {
                ByteReader bits(reader.here(), static_cast<std::size_t>(size));
                emptyStreams = bits.bits(files);
            }
            reader.skip(size);
        }
    }

    layout.itemFolders.assign(files, -1);
    layout.folderSizes.clear();
    for (const FolderInfo& folder : main.folders)
        layout.folderSizes.push_back(folder.size);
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

ArchiveHeader readWith(ArchiveBytes& source, ArchiveFolderLayout& layout) {
    try {
        readLayout(source, layout);
        return ArchiveHeader::Read;
    } catch (const OversizedDictionaryFound&) {
        layout = {};
        return ArchiveHeader::OversizedDictionary;
    } catch (const ImpossibleCountFound&) {
        layout = {};
        return ArchiveHeader::ImpossibleCount;
    } catch (const std::exception&) {
        // Memory running short included: the archive is then decoded in one pass.
        layout = {};
        return ArchiveHeader::NotFollowed;
    }
}

} // namespace

ArchiveHeader readArchiveFolderLayout(const std::string& archivePath, ArchiveFolderLayout& layout) {
    layout = {};
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(archivePath.c_str(), "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0)
        return ArchiveHeader::NotFollowed;
    off_t size = ftello(file.get());
    if (size < 0)
        return ArchiveHeader::NotFollowed;
    FileBytes source(file.get(), static_cast<std::uint64_t>(size));
    return readWith(source, layout);
}

ArchiveHeader readArchiveFolderLayout(const std::uint8_t* bytes, std::size_t size,
                                      ArchiveFolderLayout& layout) {
    layout = {};
    MemoryBytes source(bytes, size);
    return readWith(source, layout);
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
            // The first run starts at the first item whatever folder holds it.
            if (item > 0)
                starts.push_back(item);
        }
    }
    return starts;
}

} // namespace Dravik
