// The build refuses to make a launcher without the publisher's root key, unless told it is for tests or
// development: configured for real with cmake, as a builder would.
#include "support/Sandbox.h"
#include "support/TestSigning.h"
#include "support/TestTools.h"

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

using BuildSettingsIntegrationTest = Sandbox;

TEST_F(BuildSettingsIntegrationTest, ABuildWithoutARootKeyIsRefusedUnlessAllowedOnPurpose) {
    const std::string key = publicKeyOf(testSigningKey());
    struct Row {
        const char* name;
        std::vector<std::string> options;
        // Part of cmake's output when the configuration is refused; "" when it is made.
        std::string refusal;
        // The root keys the launcher of that build trusts ("test" for the build's own key).
        std::string keys;
    };
    const std::vector<Row> rows = {
        {"no key", {}, "No root key: set -DDRAVIK_LAUNCHER_PUBLIC_KEY=<base64>", ""},
        {"a key that is none",
         {"-DDRAVIK_LAUNCHER_PUBLIC_KEY=abc"},
         "\"abc\" is not the base64 of a raw 32-byte",
         ""},
        {"unsigned updates allowed on purpose", {"-DDRAVIK_ALLOW_UNSIGNED_UPDATES=ON"}, "", ""},
        {"the publisher's key", {"-DDRAVIK_LAUNCHER_PUBLIC_KEY=" + key}, "", key},
        {"a key of the build's own", {"-DDRAVIK_TEST_KEYS=ON"}, "", "test"},
    };
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path build = root / ("build-" + std::to_string(++number));
        std::vector<std::string> command = {"sh",
                                            "-c",
                                            "cmake \"$@\" 2>&1",
                                            "sh",
                                            "-S",
                                            DRAVIK_SOURCE_DIR,
                                            "-B",
                                            build.string(),
                                            "-DDRAVIK_BUILD_TESTS=OFF",
                                            "-DDRAVIK_BUILD_BENCH=OFF"};
        command.insert(command.end(), row.options.begin(), row.options.end());
        const int status = runTool(command, root / "cmake.out");
        const std::string output = readFile(root / "cmake.out");
        if (!row.refusal.empty()) {
            EXPECT_NE(status, 0);
            EXPECT_NE(output.find(row.refusal), std::string::npos) << output;
            EXPECT_FALSE(fs::exists(build / "generated/BuildSettings.h"));
            continue;
        }
        ASSERT_EQ(status, 0) << output;
        std::string keys = row.keys;
        if (keys == "test") {
            const fs::path made = build / "keys/root.pem";
            ASSERT_TRUE(fs::exists(made));
            EXPECT_EQ(fs::status(made).permissions() & fs::perms::mask,
                      fs::perms::owner_read | fs::perms::owner_write);
            keys = publicKeyOf(made);
        }
        EXPECT_NE(readFile(build / "generated/BuildSettings.h").find("launcherPublicKey = \"" + keys + "\";"),
                  std::string::npos)
            << readFile(build / "generated/BuildSettings.h");
    }
}

} // namespace
} // namespace Dravik::Test
