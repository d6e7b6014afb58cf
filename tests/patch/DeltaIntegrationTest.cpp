#include "patch/Delta.h"

#include "support/Sandbox.h"
#include "support/ServerProcess.h"
#include "support/TestData.h"

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::randomBytes;
using Test::readFile;
using Test::runProgram;
using Test::writeFile;

// A source, a changed version of it and the delta between them made by the xdelta3 encoder.
class DeltaTest : public Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        source = randomBytes(200000, 1);
        target = source.substr(0, 50000) + "inserted bytes" + source.substr(60000, 100000) +
                 randomBytes(30000, 2) + source.substr(170000);
        target[12345] ^= 0x5A;
        writeFile("game.bin", source);
        writeFile("new.bin", target);
        ASSERT_EQ(runProgram({"xdelta3", "-e", "-f", "-s", "game.bin", "new.bin", "game.vcdiff"}), 0);
        ASSERT_LT(fs::file_size("game.vcdiff"), target.size() / 2);
    }

    std::string source;
    std::string target;
};

TEST_F(DeltaTest, RebuildsTheChangedFileByteForByte) {
    writeFile("out.bin", "an older output that must be replaced entirely, even though it is long");
    EXPECT_EQ(applyDelta("game.bin", "game.vcdiff", "out.bin"), 0);
    EXPECT_TRUE(readFile("out.bin") == target);
}

// The program keeps only a small cache of the source: copies from anywhere in a source much larger than
// that cache, in any order, must still come out right.
TEST_F(DeltaTest, CopiesFromFarApartPartsOfALargeSourceAreRebuilt) {
    const std::size_t part = 6 << 20;
    const std::string large = randomBytes(4 * part, 3);
    // The parts in reverse order, with a change in each.
    std::string changed;
    for (std::size_t index = 4; index-- > 0;)
        changed += large.substr(index * part, part) + "changed " + std::to_string(index);
    writeFile("large.bin", large);
    writeFile("large-new.bin", changed);
    ASSERT_EQ(runProgram({"xdelta3", "-e", "-f", "-s", "large.bin", "large-new.bin", "large.vcdiff"}), 0);
    ASSERT_LT(fs::file_size("large.vcdiff"), changed.size() / 4);
    EXPECT_EQ(applyDelta("large.bin", "large.vcdiff", "large-out.bin"), 0);
    EXPECT_TRUE(readFile("large-out.bin") == changed);
}

// Names the program could take for options still name files.
TEST_F(DeltaTest, PathsThatLookLikeOptionsAreFiles) {
    fs::copy_file("game.bin", "-s");
    fs::copy_file("game.vcdiff", "-d");
    EXPECT_EQ(applyDelta("-s", "-d", "-f"), 0);
    EXPECT_TRUE(readFile("-f") == target);
}

TEST_F(DeltaTest, FailuresGiveANonZeroResultAndNoOutput) {
    std::string corrupted = readFile("game.vcdiff");
    for (std::size_t index = corrupted.size() / 2; index < corrupted.size() / 2 + 16; ++index)
        corrupted[index] = static_cast<char>(corrupted[index] ^ 0xFF);
    writeFile("corrupted.vcdiff", corrupted);
    writeFile("truncated.vcdiff", readFile("game.vcdiff").substr(0, fs::file_size("game.vcdiff") / 2));
    writeFile("other.bin", randomBytes(200000, 3));

    struct Case {
        const char* name;
        const char* source;
        const char* delta;
    };
    for (const Case& failure :
         {Case{"wrong source", "other.bin", "game.vcdiff"},
          Case{"corrupted delta", "game.bin", "corrupted.vcdiff"},
          Case{"truncated delta", "game.bin", "truncated.vcdiff"},
          Case{"missing delta", "game.bin", "missing.vcdiff"},
          Case{"missing source", "missing.bin", "game.vcdiff"}, Case{"delta is a folder", "game.bin", "."}}) {
        SCOPED_TRACE(failure.name);
        fs::remove("out.bin");
        testing::internal::CaptureStderr();
        EXPECT_NE(applyDelta(failure.source, failure.delta, "out.bin"), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Decode error: "), std::string::npos);
        EXPECT_FALSE(fs::exists("out.bin"));
    }
}

TEST_F(DeltaTest, TheProgramsOwnWordsReachTheLog) {
    writeFile("other.bin", randomBytes(200000, 3));
    testing::internal::CaptureStderr();
    int result = applyDelta("other.bin", "game.vcdiff", "out.bin");
    testing::internal::GetCapturedStderr();
    ASSERT_NE(result, 0);
    std::string log = readFile("logs.log");
    EXPECT_NE(log.find("xdelta3 : "), std::string::npos) << log;
    EXPECT_NE(log.find("Decode error: " + std::to_string(result)), std::string::npos) << log;
}

TEST_F(DeltaTest, OutputThatCannotBeCreatedIsNotDecoded) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(applyDelta("game.bin", "game.vcdiff", "no/such/folder/out.bin"), deltaOutputUnwritable);
    testing::internal::GetCapturedStderr();
}

// A disk that takes no more bytes (here a file-size limit, in a child process) is the disk's failure, told
// apart from a delta that does not fit its source; no cut output stays.
TEST_F(DeltaTest, AnOutputTheDiskRefusesIsToldApartFromAWrongDelta) {
    writeFile("other.bin", randomBytes(200000, 3));
    struct Row {
        const char* name;
        const char* source;
        bool fullDisk;
        int expected;
    };
    for (const Row& row : {Row{"full disk", "game.bin", true, deltaOutputUnwritable},
                           Row{"wrong source", "other.bin", false, 1}}) {
        SCOPED_TRACE(row.name);
        fs::remove("out.bin");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (row.fullDisk) {
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{50000, 50000};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            int result = applyDelta(row.source, "game.vcdiff", "out.bin");
            ::_exit(result == deltaOutputUnwritable ? 100 : result == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), row.expected == deltaOutputUnwritable ? 100 : row.expected);
        EXPECT_FALSE(fs::exists("out.bin"));
    }
}

// A delta that adds its data without copying from the source needs no source at all.
TEST_F(DeltaTest, DeltaWithoutSourceCopiesDecodesAlone) {
    ASSERT_EQ(runProgram({"xdelta3", "-e", "-f", "new.bin", "whole.vcdiff"}), 0);
    EXPECT_EQ(applyDelta("missing.bin", "whole.vcdiff", "out.bin"), 0) << readFile("logs.log");
    EXPECT_TRUE(readFile("out.bin") == target);
}

} // namespace
} // namespace Dravik
