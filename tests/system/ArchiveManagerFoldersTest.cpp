#include "system/ArchiveManagerFolders.h"

#include "support/ArchiveFixture.h"
#include "support/Sandbox.h"
#include "system/AddressSpaceLimit.h"
#include "system/SevenZipHeaders.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace fs = std::filesystem;

#ifndef DRAVIK_TEST_SANITIZED
// Every allocation of this test program passes here, so a test can watch the largest request a call
// makes. Requests past a ceiling are refused while watching: a reader that sizes something by a lie
// fails at once instead of spending gigabytes first. Never inlined, so the compiler pairs every new with
// its delete as the library's own.
namespace {
std::atomic<bool> watching{false};
std::atomic<std::size_t> largestRequest{0};
constexpr std::size_t refusedAbove = std::size_t{256} << 20;
} // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t largest = largestRequest.load();
        while (size > largest && !largestRequest.compare_exchange_weak(largest, size)) {
        }
        if (size > refusedAbove)
            throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}
[[gnu::noinline]] void operator delete[](void* block) noexcept {
    std::free(block);
}
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
#endif

namespace Dravik {
namespace {

using Test::ArchiveItem;
using Test::littleEndianAt;
using Test::putLittleEndian;
using Test::readFile;
using Test::withLzmaDictionary;
using Test::withSevenZipCrcs;
using Test::writeFile;
using Test::writeSevenZipArchive;

// The largest single allocation made while it lives. Not available under a sanitizer, whose runtime
// owns operator new: the plain build's suite checks the sizes, the sanitizer builds the accesses.
class AllocationWatch {
public:
#ifdef DRAVIK_TEST_SANITIZED
    static constexpr bool available = false;
    std::size_t largest() const {
        return 0;
    }
#else
    static constexpr bool available = true;
    AllocationWatch() {
        largestRequest = 0;
        watching = true;
    }
    ~AllocationWatch() {
        watching = false;
    }
    std::size_t largest() const {
        return largestRequest.load();
    }
#endif
};

std::string fixture(const std::string& name) {
    return readFile(fs::path(DRAVIK_TEST_DATA_DIR) / "system" / name);
}

// An archive whose next header is the given bytes, after the packed bytes; the header may claim another
// size than it has.
std::string archiveWith(const std::string& packed, const std::string& header, std::uint64_t claimedSize = 0) {
    std::string archive =
        std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(24, '\0') + packed + header;
    putLittleEndian(archive, 12, packed.size(), 8);
    putLittleEndian(archive, 20, claimedSize != 0 ? claimedSize : header.size(), 8);
    return withSevenZipCrcs(archive);
}

ArchiveHeader readFromMemory(const std::string& archive, ArchiveFolderLayout& layout) {
    return readArchiveFolderLayout(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size(),
                                   layout);
}

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values)
        text += static_cast<char>(value);
    return text;
}

// A number of the header: 0xE1 00 00 00 is 2^24.
const std::string manyThings = bytes({0xE1, 0x00, 0x00, 0x00});

class ArchiveFolderLayoutTest : public Test::Sandbox {};

// Each header claims counts or sizes its bytes cannot hold; each must be refused before anything is
// sized by it. The first is the 41-byte header that once cost 1.6 GB for 16 million folders. A count of
// things that each take a byte is a proven lie; items may take none, so too many items is only a header
// not followed, like a size past the end of the archive.
TEST_F(ArchiveFolderLayoutTest, CountsAndSizesAreCheckedAgainstTheBytesBeforeAnythingIsAllocated) {
    struct Case {
        const char* name;
        std::string archive;
        ArchiveHeader expected;
    };
    const ArchiveHeader impossible = ArchiveHeader::ImpossibleCount;
    const ArchiveHeader notFollowed = ArchiveHeader::NotFollowed;
    const std::string lzmaCoder =
        bytes({0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0x00, 0x10, 0x00, 0x00});
    const std::vector<Case> cases = {
        {"2^24 folders", fixture("header-folder-count.7z"), impossible},
        {"2^24 pack streams",
         archiveWith("", bytes({0x01, 0x04, 0x06, 0x00}) + manyThings + bytes({0x0A, 0x01})), impossible},
        {"2^24 items", archiveWith("", bytes({0x01, 0x05}) + manyThings + bytes({0x00})), notFollowed},
        {"empty-stream bits past the end", archiveWith("", bytes({0x01, 0x05, 0x7F, 0x0E, 0x40, 0x00})),
         notFollowed},
        {"coder properties past the end",
         archiveWith("",
                     bytes({0x01, 0x04, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0x01}) + manyThings),
         impossible},
        {"next header larger than the archive", archiveWith("", bytes({0x01, 0x00}), (16 << 20) - 1),
         notFollowed},
        {"next header beyond the archive", archiveWith("", bytes({0x01, 0x00}), 0xFFFFFFFFFFFFFF00ull),
         notFollowed},
        // A compressed header claiming 16 MiB, whose packed bytes are not even LZMA.
        {"compressed header claiming 16 MiB",
         archiveWith(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                     bytes({0x17, 0x06, 0x00, 0x01, 0x09, 0x05, 0x00, 0x07, 0x0B}) + lzmaCoder +
                         bytes({0x0C}) + manyThings + bytes({0x00, 0x00})),
         notFollowed},
        {"compressed header packed beyond the archive",
         archiveWith("", bytes({0x17, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x09,
                                0x7F, 0x00, 0x07, 0x0B}) +
                             lzmaCoder + bytes({0x0C, 0x40, 0x00, 0x00})),
         notFollowed},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile("hostile.7z", test.archive);
        for (bool inMemory : {false, true}) {
            SCOPED_TRACE(inMemory ? "from memory" : "from the file");
            ArchiveFolderLayout layout;
            layout.itemFolders = {7};
            ArchiveHeader result;
            std::size_t largest = 0;
            {
                AllocationWatch watch;
                result = inMemory ? readFromMemory(test.archive, layout)
                                  : readArchiveFolderLayout("hostile.7z", layout);
                largest = watch.largest();
            }
            EXPECT_EQ(result, test.expected);
            EXPECT_TRUE(layout.itemFolders.empty() && layout.folderSizes.empty());
            if (AllocationWatch::available) {
                EXPECT_LE(largest, std::size_t{256} << 10);
            }
        }
    }
}

// The committed fixture: two small files packed by 7zz with LZMA, its compressed header's coder asking
// for a 3.5 GiB dictionary (the header decodes to 94 bytes).
TEST_F(ArchiveFolderLayoutTest, DictionaryNoFolderNeedsIsReportedBeforeDecoding) {
    const std::string original = fixture("header-dictionary.7z");
    struct Case {
        std::uint32_t dictionary;
        ArchiveHeader expected;
    };
    // Up to 64 MiB anything goes (the strongest presets use it whatever the size); past that only what
    // the folder's size, rounded up to an encoder's dictionary size, calls for.
    const std::vector<Case> cases = {
        {4096, ArchiveHeader::Read},
        {64u << 20, ArchiveHeader::Read},
        {(64u << 20) + 1, ArchiveHeader::OversizedDictionary},
        {0xDF5D6B00u, ArchiveHeader::OversizedDictionary},
        {0xFFFFFFFFu, ArchiveHeader::OversizedDictionary},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dictionary);
        const std::string archive = withLzmaDictionary(original, test.dictionary);
        writeFile("update.7z", archive);
        for (bool inMemory : {false, true}) {
            ArchiveFolderLayout layout;
            std::size_t largest = 0;
            ArchiveHeader result;
            {
                AllocationWatch watch;
                result =
                    inMemory ? readFromMemory(archive, layout) : readArchiveFolderLayout("update.7z", layout);
                largest = watch.largest();
            }
            EXPECT_EQ(result, test.expected);
            if (AllocationWatch::available) {
                EXPECT_LE(largest, std::size_t{256} << 10);
            }
            if (test.expected == ArchiveHeader::Read) {
                EXPECT_EQ(layout.itemFolders, (std::vector<int>{0, 0}));
                EXPECT_EQ(layout.folderSizes, (std::vector<std::uint64_t>{8}));
            }
        }
    }
}

// The dictionary of a compressed header is sized by the header, not by what its properties declare: a
// 64 MiB dictionary (not refused) for a 94-byte header is read within a few MiB of address space.
TEST_F(ArchiveFolderLayoutTest, CompressedHeaderIsDecodedWithinItsOwnSize) {
    if (!Dravik::Test::addressSpaceCanBeLimited)
        GTEST_SKIP() << "the sanitizers reserve address space of their own";
    writeFile("update.7z", withLzmaDictionary(fixture("header-dictionary.7z"), 64u << 20));
    int result = Dravik::Test::resultWithinAddressSpace(16 << 20, [] {
        ArchiveFolderLayout layout;
        ArchiveHeader header = readArchiveFolderLayout("update.7z", layout);
        return header == ArchiveHeader::Read && layout.itemFolders.size() == 2 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

// However an archive is cut or damaged, the reader answers, from the file and from memory alike, without
// reading outside it.
TEST_F(ArchiveFolderLayoutTest, CutAndDamagedArchivesAreAnsweredAlike) {
    writeSevenZipArchive("written.7z", {{"a.txt", std::string(3000, 'a')},
                                        {"sub/b.txt", "b"},
                                        {"sub/empty.txt", ""},
                                        {"folder", "", ArchiveItem::Folder}});
    for (const std::string& whole :
         {readFile("written.7z"), withLzmaDictionary(fixture("header-dictionary.7z"), 4096)}) {
        ArchiveFolderLayout complete;
        ASSERT_EQ(readFromMemory(whole, complete), ArchiveHeader::Read);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const std::string cut = whole.substr(0, length);
            writeFile("cut.7z", cut);
            ArchiveFolderLayout fromMemory;
            ArchiveFolderLayout fromFile;
            ASSERT_EQ(readFromMemory(cut, fromMemory), ArchiveHeader::NotFollowed) << length;
            ASSERT_EQ(readArchiveFolderLayout("cut.7z", fromFile), ArchiveHeader::NotFollowed) << length;
        }
        // Every byte of the header flipped in turn: whatever comes out, memory and file agree.
        std::size_t headerStart = 32 + static_cast<std::size_t>(littleEndianAt(whole, 12, 8));
        for (std::size_t at = headerStart; at < whole.size(); ++at) {
            std::string damaged = whole;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
            writeFile("damaged.7z", damaged);
            ArchiveFolderLayout fromMemory;
            ArchiveFolderLayout fromFile;
            ArchiveHeader memoryResult = readFromMemory(damaged, fromMemory);
            ASSERT_EQ(readArchiveFolderLayout("damaged.7z", fromFile), memoryResult) << at;
            ASSERT_EQ(fromFile.itemFolders, fromMemory.itemFolders) << at;
            ASSERT_EQ(fromFile.folderSizes, fromMemory.folderSizes) << at;
        }
    }
}

// Runs split where folders start, each run once: also when the first folders hold no item, so the first item
// already belongs to a later run.
TEST(ArchiveItemRuns, EachRunStartsOnceWhereItsFirstFolderStarts) {
    struct Case {
        std::vector<int> itemFolders;
        std::vector<std::uint64_t> folderSizes;
        std::size_t parts;
        std::vector<std::size_t> starts;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1, 1}, {10, 10}, 2, {0, 2}}, {{-1, 0, 1, -1, 2}, {10, 10, 10}, 3, {0, 2, 4}},
        {{1, 1}, {10, 10}, 2, {0}},          {{2, 3}, {10, 10, 10, 10}, 2, {0}},
        {{0, 1}, {10, 10}, 1, {0}},
    };
    for (const Case& c : cases) {
        ArchiveFolderLayout layout{c.itemFolders, c.folderSizes};
        EXPECT_EQ(splitArchiveItems(layout, c.parts), c.starts) << ::testing::PrintToString(c.itemFolders);
    }
}

} // namespace
} // namespace Dravik
