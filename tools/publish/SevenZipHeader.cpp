/*
 * Encodes the two pieces of a 7z archive that surround its packed data: the header listing blocks
 * and files, and the fixed 32 bytes at the front that locate this header. Sections are appended in
 * the order the format demands, through a small byte buffer that knows its number and bit
 * encodings. Items with data are matched to blocks purely by position, so the items must come in
 * the order in which they were packed. The start header is made last, as it needs the offset, size
 * and CRC of the finished header.
 */
#include "publish/SevenZipHeader.h"

#include "publish/PublishError.h"

#include <libdeflate.h>

#include <algorithm>

namespace Dravik::Publish {

namespace {

// Section and property ids fixed by the 7z format. A reader finds its way by them, so the values
// cannot be renumbered.
enum Property : std::uint8_t {
    End = 0x00,
    Header = 0x01,
    MainStreamsInfo = 0x04,
    FilesInfo = 0x05,
    PackInfo = 0x06,
    UnpackInfo = 0x07,
    SubStreamsInfo = 0x08,
    Size = 0x09,
    Crc = 0x0A,
    Folder = 0x0B,
    CodersUnpackSize = 0x0C,
    NumUnpackStream = 0x0D,
    EmptyStream = 0x0E,
    EmptyFile = 0x0F,
    Name = 0x11,
    ModificationTime = 0x14,
    Attributes = 0x15,
};

// Equal to the flag byte below by coincidence: this is the method's id, while the flag combines an
// id length of 1 with the 0x20 bit for properties.
constexpr std::uint8_t lzma2Method = 0x21;
// A coder flag byte: a method id of one byte, followed by properties.
constexpr std::uint8_t shortIdWithProperties = 0x21;
// Windows' "archive" attribute, and the flag that says the high 16 bits hold the Unix mode.
constexpr std::uint32_t archiveAttribute = 0x20;
constexpr std::uint32_t unixExtension = 0x8000;
// The Unix file type bits, in octal. They have the same value as `unixExtension` but end up 16
// bits higher in the attributes.
constexpr std::uint32_t regularFile = 0100000;
// Seconds from 1601 (the start of Windows file times) to 1970.
constexpr std::uint64_t windowsEpochOffset = 11644473600ULL;

class Bytes {
public:
    std::vector<std::uint8_t> data;

    void byte(std::uint8_t value) { data.push_back(value); }

    // The format's variable-length number: as many leading one bits in the first byte as bytes follow,
    // the low bytes little-endian after it, the highest bits in the rest of the first byte.
    void number(std::uint64_t value) {
        // Each further byte adds seven usable bits. For 300, one extra byte is needed: the first
        // is 0x80 | (300 >> 8) = 0x81, followed by 0x2C. Values below 128 take a single byte.
        int extra = 0;
        while (extra < 8 && value >= (1ULL << (7 * (extra + 1))))
            ++extra;
        // From 2^56 on the first byte has no room for value bits. The case is apart also because
        // the general formula would shift a 64-bit value by 64, which is undefined.
        if (extra == 8) {
            byte(0xFF);
            little(value, 8);
            return;
        }
        byte(static_cast<std::uint8_t>((0xFF00u >> extra) | (value >> (8 * extra))));
        little(value, extra);
    }

    void little(std::uint64_t value, int count) {
        for (int index = 0; index < count; ++index)
            byte(static_cast<std::uint8_t>(value >> (8 * index)));
    }

    // The first value goes into the highest bit, and the last byte is filled with zeros: true,
    // false, true gives 0xA0. A multiple of eight adds no further byte.
    void bits(const std::vector<bool>& values) {
        std::uint8_t current = 0;
        for (std::size_t index = 0; index < values.size(); ++index) {
            if (values[index])
                current |= static_cast<std::uint8_t>(0x80u >> (index % 8));
            if (index % 8 == 7) {
                byte(current);
                current = 0;
            }
        }
        if (values.size() % 8 != 0)
            byte(current);
    }

    // A files property: its id, its size, its bytes.
    void property(Property id, const Bytes& content) {
        // The size stands before the content, which is why callers build the content in a buffer
        // of its own first.
        byte(id);
        number(content.data.size());
        data.insert(data.end(), content.data.begin(), content.data.end());
    }
};

// UTF-8 to UTF-16 little-endian with its terminating zero.
void appendName(Bytes& out, const std::string& name) {
    auto bad = [&] { return PublishError("item name \"" + name + "\" is not UTF-8"); };
    std::size_t at = 0;
    while (at < name.size()) {
        auto lead = static_cast<unsigned char>(name[at]);
        // A continuation byte in the lead position, or a sequence cut off by the end of the name,
        // is refused here.
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        if (length == 0 || at + static_cast<std::size_t>(length) > name.size())
            throw bad();
        // The mask keeps the value bits of the lead byte, five for a length of 2. For C3 A9 that
        // is 3, then 3 << 6 | 0x29 = 0xE9, stored as E9 00.
        std::uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (int index = 1; index < length; ++index) {
            auto next = static_cast<unsigned char>(name[at + static_cast<std::size_t>(index)]);
            if ((next & 0xC0) != 0x80)
                throw bad();
            code = code << 6 | (next & 0x3Fu);
        }
        static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms (C0 80 would decode to 0, below the 0x80 a two-byte form must
        // reach), values past Unicode's end and lone surrogates.
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            throw bad();
        // Codes beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, giving D83D and
        // DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.little(0xD800 + (code >> 10), 2);
            out.little(0xDC00 + (code & 0x3FF), 2);
        } else {
            out.little(code, 2);
        }
        at += static_cast<std::size_t>(length);
    }
    out.little(0, 2);
}

} // namespace

std::vector<std::uint8_t> sevenZipHeader(const std::vector<SevenZipItem>& items,
                                         const std::vector<SevenZipFolder>& folders) {
    // Items without data belong to no block; they are only marked in the file list further down.
    std::vector<const SevenZipItem*> withData;
    std::vector<bool> empty;
    bool anyEmpty = false;
    for (const SevenZipItem& item : items) {
        empty.push_back(item.size == 0);
        anyEmpty = anyEmpty || item.size == 0;
        if (item.size != 0)
            withData.push_back(&item);
    }
    std::size_t counted = 0;
    for (const SevenZipFolder& folder : folders)
        counted += folder.itemCount;
    // The loops below index `withData` by the blocks' counts, so a larger sum would read past its
    // end and a smaller one would leave items without a block.
    if (counted != withData.size())
        throw PublishError("archive blocks do not match the items");

    Bytes out;
    out.byte(Header);
    if (!folders.empty()) {
        out.byte(MainStreamsInfo);
        out.byte(PackInfo);
        // Packed data starts directly after the start header, hence position 0, with one packed
        // stream for each block.
        out.number(0);
        out.number(folders.size());
        out.byte(Size);
        for (const SevenZipFolder& folder : folders)
            out.number(folder.packedSize);
        out.byte(End);

        out.byte(UnpackInfo);
        out.byte(Folder);
        out.number(folders.size());
        out.byte(0); // the folders follow here
        for (const SevenZipFolder& folder : folders) {
            out.number(1); // one coder
            out.byte(shortIdWithProperties);
            out.byte(lzma2Method);
            // The length of the coder's properties: a single byte, the dictionary size.
            out.number(1);
            out.byte(folder.dictionaryProperty);
        }
        out.byte(CodersUnpackSize);
        std::size_t next = 0;
        for (const SevenZipFolder& folder : folders) {
            // A block's unpacked size is the sum of its items, taken as the next `itemCount`
            // entries of `withData`.
            std::uint64_t total = 0;
            for (std::size_t index = 0; index < folder.itemCount; ++index)
                total += withData[next + index]->size;
            next += folder.itemCount;
            out.number(total);
        }
        out.byte(End);

        out.byte(SubStreamsInfo);
        out.byte(NumUnpackStream);
        for (const SevenZipFolder& folder : folders)
            out.number(folder.itemCount);
        out.byte(Size);
        next = 0;
        for (const SevenZipFolder& folder : folders) {
            // The last size of a block is left out, since the reader derives it from the total:
            // for 100, 50 and 30, the values 100 and 50 are written and 180 is known. Writing
            // `index + 1 <` also keeps a count of zero from wrapping around.
            for (std::size_t index = 0; index + 1 < folder.itemCount; ++index)
                out.number(withData[next + index]->size);
            next += folder.itemCount;
        }
        out.byte(Crc);
        out.byte(1); // every item's CRC is given
        for (const SevenZipItem* item : withData)
            out.little(item->crc, 4);
        // Closes the list of items within blocks; the next one closes the streams section.
        out.byte(End);
        out.byte(End);
    }

    out.byte(FilesInfo);
    out.number(items.size());
    if (anyEmpty) {
        Bytes emptyStreams;
        // One bit for each item here, but one for each empty item in the next property. Sizes 10,
        // 0, 5, 0 give 0x50 and then 0xC0.
        emptyStreams.bits(empty);
        out.property(EmptyStream, emptyStreams);
        // Every item without data is an empty file, not a folder.
        Bytes emptyFiles;
        emptyFiles.bits(
            std::vector<bool>(static_cast<std::size_t>(std::count(empty.begin(), empty.end(), true)), true));
        out.property(EmptyFile, emptyFiles);
    }
    Bytes names;
    // Zero says that the names follow here and not in a separate stream.
    names.byte(0);
    for (const SevenZipItem& item : items)
        appendName(names, item.name);
    out.property(Name, names);
    Bytes times;
    // One says that all items have a time, zero that the times follow here. The attributes start
    // in the same way.
    times.byte(1);
    times.byte(0);
    for (const SevenZipItem& item : items)
        times.little((item.modified + windowsEpochOffset) * 10000000ULL, 8);
    out.property(ModificationTime, times);
    Bytes attributes;
    attributes.byte(1);
    attributes.byte(0);
    for (const SevenZipItem& item : items)
        attributes.little(archiveAttribute | unixExtension | ((regularFile | (item.mode & 07777)) << 16), 4);
    out.property(Attributes, attributes);
    // Ends the file list, then the header as a whole.
    out.byte(End);
    out.byte(End);
    return out.data;
}

// `offset` counts from the end of these 32 bytes to the header, and `crc` is that of the header's
// `size` bytes.
std::array<std::uint8_t, 32> sevenZipStartHeader(std::uint64_t offset, std::uint64_t size,
                                                 std::uint32_t crc) {
    std::array<std::uint8_t, 32> start = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    for (int index = 0; index < 8; ++index) {
        start[12 + index] = static_cast<std::uint8_t>(offset >> (8 * index));
        start[20 + index] = static_cast<std::uint8_t>(size >> (8 * index));
    }
    for (int index = 0; index < 4; ++index)
        start[28 + index] = static_cast<std::uint8_t>(crc >> (8 * index));
    // Covers bytes 12 to 31, so offset, size and header CRC must be in place before it is
    // computed.
    std::uint32_t startCrc = libdeflate_crc32(0, start.data() + 12, 20);
    for (int index = 0; index < 4; ++index)
        start[8 + index] = static_cast<std::uint8_t>(startCrc >> (8 * index));
    return start;
}

} // namespace Dravik::Publish
