/*
 * Checks the values of the hardware collection against prepared input. The fixture points the
 * sources at files in the sandbox and at a display without a server, collectWith hands them and a
 * language to the shared helper and collects, and the getters are compared. Loops over rows
 * destroy the helper before each row, so no value survives from the row before. CPU, memory, disk
 * and kernel values still come from the running machine. The last test skips the collection and
 * passes display devices straight to applyDisplayDevices.
 */
#include "system/HardwareInformationHelper.h"

#include "core/Localise.h"

#include "support/Sandbox.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

// Sets (or clears, with nullopt) an environment variable for one scope.
class ScopedEnvironment {
public:
    // The old value is copied before set runs, because setenv may invalidate the pointer that
    // getenv returned.
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name(name) {
        if (const char* old = std::getenv(name))
            previous = old;
        set(value);
    }
    // A previous without a value means the variable did not exist, and set then removes it instead
    // of leaving it as an empty string.
    ~ScopedEnvironment() { set(previous); }

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> previous;
};

class HardwareInformationTest : public Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        HardwareInformationHelper::destroy();
        // No X server in unit tests: a display name nothing listens on.
        sources.display = ":-1";
        sources.sysRoot = (root / "sys").string();
        sources.osReleaseFiles = {(root / "os-release").string()};
    }
    void TearDown() override {
        setSystemLanguageSource({});
        HardwareInformationHelper::destroy();
        Sandbox::TearDown();
    }

    // The language is captured by value because the source stays installed after this call
    // returns. nullopt stands for a source that has no answer, which is not the same as no source
    // at all. The helper is not destroyed here, so a test that collects twice must do that itself.
    HardwareInformationHelper& collectWith(std::optional<std::string> language, bool* result = nullptr) {
        setSystemLanguageSource([language] { return language; });
        HardwareInformationHelper& helper = HardwareInformationHelper::instance();
        helper.setSources(sources);
        bool collected = helper.collect();
        if (result != nullptr)
            *result = collected;
        return helper;
    }

    HardwareInformationHelper::Sources sources;
};

TEST_F(HardwareInformationTest, MachineValuesComeFromTheSystem) {
    bool result = false;
    HardwareInformationHelper& helper = collectWith("fr_FR", &result);
    EXPECT_TRUE(result);

    EXPECT_EQ(helper.getCpuFrequency(), 1000000000); // the monotonic clock counts nanoseconds
    EXPECT_GT(helper.getCpuCount(), 0);
    EXPECT_EQ(helper.getDiskSize(), fs::space(".").capacity);

    // Total memory as the kernel counts it, not capped at 4 GB.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    // When the key matches, the loop stops with its number already read; otherwise the rest of the
    // line, such as the kB unit, is skipped.
    while (meminfo >> key >> kilobytes && key != "MemTotal:") {
        meminfo.ignore(256, '\n');
    }
    // The kernel's kB are units of 1024 bytes: 16384000 kB are 16777216000 bytes, which needs the
    // 64-bit type.
    EXPECT_EQ(helper.getMemorySize(), kilobytes * 1024);

    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    std::string version = helper.getOsVersion();
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(version.back(), '.');
    // For a release 6.1.0-18-amd64 the value "6.1.0." passes: without its last dot it is the
    // beginning of the release.
    std::string numbers = version.substr(0, version.size() - 1);
    EXPECT_EQ(std::string(names.release).compare(0, numbers.size(), numbers), 0) << names.release;
    EXPECT_EQ(helper.getLocale(), "fr");
}

TEST_F(HardwareInformationTest, KernelReleaseNumbersEachEndWithADot) {
    HardwareInformationHelper& helper = collectWith("en_US");
    const std::string& version = helper.getOsVersion();
    // Digits and dots only, never two dots in a row.
    for (std::size_t i = 0; i < version.size(); ++i) {
        char c = version[i];
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) ||
                    (c == '.' && i > 0 && version[i - 1] != '.'))
            << version;
    }
}

TEST_F(HardwareInformationTest, SubVersionIsThePrettyNameOfOsRelease) {
    struct Row {
        std::string content;
        std::string expected;
    };
    // The value is taken without its double or single quotes, and a backslash escape gives the
    // character after it. NAME is no substitute: without PRETTY_NAME the result is empty.
    const Row rows[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single Quoted & Co'\n", "Single Quoted & Co"},
        {"PRETTY_NAME=Unquoted\n", "Unquoted"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ there\"\n", "Say \"hi\" \\ there"},
        {"NAME=Only a name\n", ""},
    };
    for (const Row& row : rows) {
        Dravik::Test::writeFile(root / "os-release", row.content);
        HardwareInformationHelper::destroy();
        EXPECT_EQ(collectWith("en_US").getOsSubVersion(), row.expected) << row.content;
    }

    // The first file that exists is the one read.
    fs::remove(root / "os-release");
    Dravik::Test::writeFile(root / "usr-os-release", "PRETTY_NAME=\"Fallback\"\n");
    sources.osReleaseFiles = {(root / "os-release").string(), (root / "usr-os-release").string()};
    HardwareInformationHelper::destroy();
    EXPECT_EQ(collectWith("en_US").getOsSubVersion(), "Fallback");
}

TEST_F(HardwareInformationTest, AnUnusableLanguageStopsBeforeTimeZoneAndScreens) {
    // The card and the time zone are prepared so that both would give a value; an empty result
    // below can then only mean that their steps did not run.
    Dravik::Test::writeFile(root / "sys/class/drm/card0/device/uevent", "DRIVER=i915\nPCI_ID=8086:3E92\n");
    ScopedEnvironment zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    const std::optional<std::string> unusable[] = {std::nullopt, std::string("eo"),
                                                   std::string("sr_RS@latin"), std::string("")};
    for (const auto& language : unusable) {
        HardwareInformationHelper::destroy();
        bool result = true;
        HardwareInformationHelper& helper = collectWith(language, &result);
        EXPECT_FALSE(result);
        EXPECT_EQ(helper.getLocale(), "");
        EXPECT_EQ(helper.getTimeZoneDifference(), 0.0f);
        EXPECT_EQ(helper.getScreenCount(), 0);
        EXPECT_EQ(helper.getGraphicsCard(), "");
        // The steps before the language still ran.
        EXPECT_NE(helper.getCpuCount(), 0);
        EXPECT_NE(helper.getDiskSize(), 0u);
        EXPECT_FALSE(helper.getOsVersion().empty());
    }

    // The counter-check: the same card and zone give their values once the language is usable.
    HardwareInformationHelper::destroy();
    bool result = false;
    HardwareInformationHelper& helper = collectWith("en_US", &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(helper.getLocale(), "en");
    EXPECT_EQ(helper.getTimeZoneDifference(), 1.0f);
    EXPECT_EQ(helper.getGraphicsCard(), "i915 (8086:3E92)");
}

TEST_F(HardwareInformationTest, WithoutAToolkitAnswerTheLocaleEnvironmentGivesTheLanguage) {
    struct Row {
        std::optional<std::string> lcAll, lcMessages, lang;
        std::string locale; // empty: the language cannot be used
    };
    // LC_ALL comes before LC_MESSAGES and that before LANG, and an empty variable is passed over.
    // C, POSIX and no variable at all give English, while a language that cannot be used is not
    // replaced by it.
    const Row rows[] = {
        {std::nullopt, std::nullopt, "de_DE.UTF-8", "de"},
        {"pt_BR.UTF-8", std::nullopt, "de_DE.UTF-8", "pt"},
        {"", "it_IT", "de_DE", "it"},
        {std::nullopt, std::nullopt, "C.UTF-8", "en"},
        {std::nullopt, std::nullopt, "POSIX", "en"},
        {std::nullopt, std::nullopt, std::nullopt, "en"},
        {std::nullopt, std::nullopt, "eo", ""},
        {std::nullopt, std::nullopt, "sr_RS.UTF-8@latin", ""},
    };
    for (const Row& row : rows) {
        ScopedEnvironment all("LC_ALL", row.lcAll), messages("LC_MESSAGES", row.lcMessages),
            lang("LANG", row.lang);
        HardwareInformationHelper::destroy();
        // With no source installed the environment decides; collectWith cannot be used here, since
        // it installs one.
        setSystemLanguageSource({});
        HardwareInformationHelper& helper = HardwareInformationHelper::instance();
        helper.setSources(sources);
        EXPECT_EQ(helper.collect(), !row.locale.empty()) << row.lang.value_or("-");
        EXPECT_EQ(helper.getLocale(), row.locale) << row.lang.value_or("-");
    }
}

TEST_F(HardwareInformationTest, TimeZoneIsTheStandardOffsetInHours) {
    struct Row {
        const char* tz;
        float hours;
    };
    // POSIX writes the offset as what is added to local time to reach UTC, so the sign is
    // reversed: EST5EDT gives -5 and IST-5:30 gives 5.5. Zones with summer time expect the
    // standard offset whatever the date of the run. The fractions are exact in binary, so floats
    // can be compared for equality.
    const Row rows[] = {
        {"UTC0", 0.0f},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1.0f},
        {"EST5EDT,M3.2.0,M11.1.0", -5.0f},
        {"IST-5:30", 5.5f},
        {"NST3:30NDT,M3.2.0,M11.1.0", -3.5f},
        {"NPT-5:45", 5.75f},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 10.0f}, // southern summer in January
    };
    for (const Row& row : rows) {
        ScopedEnvironment zone("TZ", std::string(row.tz));
        HardwareInformationHelper::destroy();
        EXPECT_EQ(collectWith("en_US").getTimeZoneDifference(), row.hours) << row.tz;
    }
}

TEST_F(HardwareInformationTest, TheFirstDrmCardNamesTheGraphicsCard) {
    struct Row {
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;
    };
    // Card numbers are ordered as numbers: as text, card10 would come before card2. Connectors and
    // render nodes are no cards. The name is the product name if there is one, else the driver,
    // else the folder's name, followed by the PCI id in parentheses when it is known.
    const Row rows[] = {
        {{}, ""},
        {{{"card0-HDMI-A-1/status", "connected\n"}, {"renderD128/dev", "226:128\n"}}, ""},
        {{{"card1/device/uevent", "DRIVER=amdgpu\nPCI_ID=1002:73BF\n"},
          {"card0/device/uevent", "DRIVER=i915\nPCI_ID=8086:3E92\n"},
          {"card0-DP-1/status", "connected\n"}},
         "i915 (8086:3E92)"},
        {{{"card10/device/uevent", "DRIVER=nouveau\n"}, {"card2/device/uevent", "DRIVER=virtio_gpu\n"}},
         "virtio_gpu"},
        {{{"card0/device/uevent", "DRIVER=amdgpu\nPCI_ID=1002:73BF\n"},
          {"card0/device/product_name", "Radeon RX 6800 XT\n"}},
         "Radeon RX 6800 XT (1002:73BF)"},
        {{{"card0/dev", "226:0\n"}}, "card0"},
    };
    for (const Row& row : rows) {
        // Cards of the previous row could otherwise win over those of this one.
        fs::remove_all(root / "sys");
        fs::create_directories(root / "sys/class/drm");
        for (const auto& [path, content] : row.files)
            Dravik::Test::writeFile(root / "sys/class/drm" / path, content);
        HardwareInformationHelper::destroy();
        EXPECT_EQ(collectWith("en_US").getGraphicsCard(), row.expected) << row.expected;
    }
}

TEST_F(HardwareInformationTest, TheFirstScreenWithAModeGivesSizeAndAdapter) {
    using Device = HardwareInformationHelper::DisplayDevice;
    struct Row {
        std::vector<Device> devices;
        std::int32_t width, height, count;
        std::string adapter;
    };
    // Until a device with both width and height is counted, a later one can still replace size and
    // adapter; after that, further devices with a mode only add to the count. So 1024x0, 0x0,
    // 640x480 ends as 640x480 with a count of 1.
    const Row rows[] = {
        {{}, 0, 0, 0, ""},
        {{{1920, 1080, "A"}, {1280, 1024, "B"}}, 1920, 1080, 2, "A"},
        // An output without a mode before the first real one is overwritten by it.
        {{{0, 0, "off"}, {1600, 900, "on"}, {800, 600, "second"}}, 1600, 900, 2, "on"},
        // A half mode does not count, and leaves its values until a counted one comes.
        {{{1024, 0, "half"}}, 1024, 0, 0, "half"},
        {{{1024, 0, "half"}, {0, 0, "none"}, {640, 480, "vga"}}, 640, 480, 1, "vga"},
        {{{640, 480, "vga"}, {0, 0, "none"}}, 640, 480, 1, "vga"},
    };
    for (const Row& row : rows) {
        HardwareInformationHelper::destroy();
        HardwareInformationHelper& helper = HardwareInformationHelper::instance();
        helper.applyDisplayDevices(row.devices);
        EXPECT_EQ(helper.getScreenWidth(), row.width) << row.adapter;
        EXPECT_EQ(helper.getScreenHeight(), row.height) << row.adapter;
        EXPECT_EQ(helper.getScreenCount(), row.count) << row.adapter;
        EXPECT_EQ(helper.getGraphicsCard(), row.adapter);
    }
}

} // namespace
} // namespace Dravik
