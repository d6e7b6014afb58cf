#include "system/HardwareInformationHelper.h"

#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace Dravik {
namespace {

// What the machine running the tests says of itself, when the script running them passes it on.
std::string given(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class HardwareInformationTest : public Test::Sandbox {
protected:
    void TearDown() override {
        HardwareInformationHelper::destroy();
        Sandbox::TearDown();
    }
};

TEST_F(HardwareInformationTest, ReadsTheMachine) {
    HardwareInformationHelper& helper = HardwareInformationHelper::instance();
    EXPECT_TRUE(helper.collect());

    EXPECT_TRUE(std::regex_match(helper.getOsVersion(), std::regex(R"(\d+\.\d+\.\d+\.)")))
        << helper.getOsVersion();
    EXPECT_GT(helper.getCpuFrequency(), 0);
    EXPECT_GT(helper.getCpuCount(), 0);
    EXPECT_GT(helper.getDiskSize(), 0u);
    EXPECT_EQ(helper.getLocale().size(), 2u) << helper.getLocale();
    EXPECT_GE(helper.getScreenCount(), 1);
    EXPECT_GT(helper.getScreenWidth(), 0);
    EXPECT_GT(helper.getScreenHeight(), 0);
    EXPECT_FALSE(helper.getGraphicsCard().empty());

    // The whole memory and every processor, also past 4 GB (to the page).
    if (!given("DRAVIK_HOST_MEMORY_KIB").empty()) {
        const std::uint64_t host = std::stoull(given("DRAVIK_HOST_MEMORY_KIB")) * 1024;
        EXPECT_LE(helper.getMemorySize(), host);
        EXPECT_GT(helper.getMemorySize() + 65536, host);
    }
    if (!given("DRAVIK_HOST_PROCESSORS").empty()) {
        EXPECT_EQ(helper.getCpuCount(), std::stoi(given("DRAVIK_HOST_PROCESSORS")));
    }
}

// Run with the time zone and the language of the rows in windows/CMakeLists.txt.
TEST_F(HardwareInformationTest, LanguageAndStandardOffsetOfTheSystem) {
    if (given("DRAVIK_EXPECT_ZONE").empty())
        GTEST_SKIP() << "run by the zone tests only";
    HardwareInformationHelper& helper = HardwareInformationHelper::instance();
    EXPECT_TRUE(helper.collect());
    EXPECT_FLOAT_EQ(helper.getTimeZoneDifference(), std::stof(given("DRAVIK_EXPECT_ZONE")));
    EXPECT_EQ(helper.getLocale(), given("DRAVIK_EXPECT_LANGUAGE"));
    EXPECT_EQ(HardwareInformationHelper::systemLanguage().value_or("").substr(0, 2),
              given("DRAVIK_EXPECT_LANGUAGE"));
}

} // namespace
} // namespace Dravik
