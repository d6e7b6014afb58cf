/*
 * Checks the trust file through separate TrustStore objects on one path, so that what a later
 * object reports must have come from disk. A store is loaded first, then given publication and key
 * list numbers. A missing file loads as a clean first run, while a damaged one makes load fail
 * with a reason, yet leaves the store usable.
 */
#include "core/TrustStore.h"

#include "support/Sandbox.h"
#include "support/TestTools.h"

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

using TrustStoreTest = Sandbox;

// What a launcher has seen survives the run and never goes back, whatever a later document says.
TEST_F(TrustStoreTest, WhatWasSeenOnlyGrowsAndSurvivesTheRun) {
    std::string reason;
    TrustStore first(root / "dravik-trust.xml");
    ASSERT_TRUE(first.load(reason)) << reason;
    EXPECT_EQ(first.getPublication(), 0);
    EXPECT_EQ(first.getKeyListNumber(), 0);
    EXPECT_TRUE(first.getRoots().empty());
    EXPECT_FALSE(fs::exists(root / "dravik-trust.xml"))
        << "a first run writes nothing until it takes something";

    // Older numbers are accepted without error but change nothing: 12 after 17 leaves 17, and list
    // 2 after list 3 keeps both the number 3 and its roots, so "OLD" never appears.
    ASSERT_TRUE(first.takeKeyList(3, {"R1", "R2"}, reason)) << reason;
    ASSERT_TRUE(first.takePublication(17, reason)) << reason;
    ASSERT_TRUE(first.takePublication(12, reason)) << reason;
    ASSERT_TRUE(first.takeKeyList(2, {"OLD"}, reason)) << reason;

    TrustStore second(root / "dravik-trust.xml");
    ASSERT_TRUE(second.load(reason)) << reason;
    EXPECT_EQ(second.getPublication(), 17);
    EXPECT_EQ(second.getKeyListNumber(), 3);
    EXPECT_EQ(second.getRoots(), (std::vector<std::string>{"R1", "R2"}));
    // Written whole, beside nothing else: no temporary file stays.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"dravik-trust.xml"});
}

TEST_F(TrustStoreTest, AnUnreadableFileIsReportedAndReadsAsAFirstRun) {
    // In order: no XML at all, a missing publication, one that is not a number, and an empty root
    // entry.
    const std::vector<std::string> texts = {
        "not xml",
        "<?xml version=\"1.0\"?><trust keys=\"3\"/>",
        "<?xml version=\"1.0\"?><trust publication=\"x\" keys=\"3\"/>",
        "<?xml version=\"1.0\"?><trust publication=\"4\" keys=\"3\"><root/></trust>",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        writeFile(root / "dravik-trust.xml", text);
        TrustStore store(root / "dravik-trust.xml");
        std::string reason;
        EXPECT_FALSE(store.load(reason));
        EXPECT_NE(reason.find("dravik-trust.xml"), std::string::npos) << reason;
        // The last text holds a readable publication of 4, yet 0 is expected: a file that fails in
        // one place must not be taken over in part.
        EXPECT_EQ(store.getPublication(), 0);
        EXPECT_TRUE(store.getRoots().empty());
        // The next document taken writes it again, whole.
        ASSERT_TRUE(store.takePublication(5, reason)) << reason;
        TrustStore again(root / "dravik-trust.xml");
        ASSERT_TRUE(again.load(reason)) << reason;
        EXPECT_EQ(again.getPublication(), 5);
    }
}

} // namespace
} // namespace Dravik::Test
