/*
 * Changes the current user's real proxy values in the registry and compares what getProxySettings
 * and getProxyForProtocol make of them. The fixture saves ProxyServer and ProxyEnable before a
 * test and writes them back afterwards; a value that was absent is held as an empty optional and
 * restored by deleting it. One test stores the server text through "reg" and also checks the log,
 * the other writes the raw bytes itself.
 */
#include "system/ProxySettings.h"

#include "support/Sandbox.h"
#include "support/WindowsProcesses.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Dravik {
namespace {

using Test::ChildProcess;
using Test::narrow;
using Test::readFile;
using Test::readLog;
using Test::writeFile;

// Both constants must name the same key: the registry functions take the path below
// HKEY_CURRENT_USER, while "reg" needs the root in the text.
constexpr const wchar_t* keyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const wchar_t* keyName = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct StoredValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

// Asks for the size, then for the data; a failure of either call counts as no value. Without
// RRF_NOEXPAND a REG_EXPAND_SZ text would come back with its variables replaced and be restored
// changed.
std::optional<StoredValue> readValue(const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, keyPath, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    StoredValue value{type, std::vector<BYTE>(size)};
    if (RegGetValueW(HKEY_CURRENT_USER, keyPath, name, RRF_RT_ANY | RRF_NOEXPAND, &type, value.bytes.data(),
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The size from the first call may be larger than the data, so the vector is cut to what the
    // second call reports.
    value.bytes.resize(size);
    return value;
}

// Deleting a value that is already gone does no harm, as the result is ignored. A failed ASSERT
// leaves only this function, so TearDown still goes on to the next value.
void writeValue(const wchar_t* name, const std::optional<StoredValue>& value) {
    if (!value) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, keyPath, name);
        return;
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, value->type, value->bytes.data(), static_cast<DWORD>(value->bytes.size()));
    RegCloseKey(key);
}

// Values are set the way a user's tools set them, with the system's "reg" program; the user's own values
// are put back after each test.
class ProxyRegistryTest : public Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        savedServer = readValue(L"ProxyServer");
        savedEnable = readValue(L"ProxyEnable");
    }
    void TearDown() override {
        writeValue(L"ProxyServer", savedServer);
        writeValue(L"ProxyEnable", savedEnable);
        Sandbox::TearDown();
    }

    static void reg(std::vector<std::wstring> arguments) {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        arguments.insert(arguments.begin(), std::wstring(system) + L"\\reg.exe");
        ChildProcess program(arguments);
        ASSERT_TRUE(program.started());
        ASSERT_EQ(program.wait(), 0u) << "reg failed";
    }
    static void setServer(const std::optional<std::wstring>& server) {
        // Without /f, reg would stop to ask before overwriting an existing value.
        if (server)
            reg({L"add", keyName, L"/v", L"ProxyServer", L"/t", L"REG_SZ", L"/d", *server, L"/f"});
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, keyPath, L"ProxyServer");
    }
    static void setEnable(const std::optional<std::wstring>& enable) {
        if (enable)
            reg({L"add", keyName, L"/v", L"ProxyEnable", L"/t", L"REG_DWORD", L"/d", *enable, L"/f"});
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, keyPath, L"ProxyEnable");
    }

    std::optional<StoredValue> savedServer;
    std::optional<StoredValue> savedEnable;
};

TEST_F(ProxyRegistryTest, ReadsTheCurrentUsersInternetSettings) {
    // An empty optional removes the value before the read; a null "logged" means the log must stay
    // empty.
    struct Row {
        std::optional<std::wstring> server;
        std::optional<std::wstring> enable;
        SystemProxySettings expected;
        ProxyAddress http;
        ProxyAddress socks;
        const char* logged;
    };
    // 5 + 2100 + 5 = 2110 characters, which is 4220 bytes in UTF-16.
    const std::wstring longServer = L"http=" + std::wstring(2100, L'a') + L":3128";
    // Of the flags 0, 1 and 2 only 1 counts as enabled. An address without a protocol serves both
    // http and socks, while a lone "http=" entry leaves socks at its default. The French texts are
    // split after \xA9 because the "c" that follows is a hex digit and would be taken into the
    // escape.
    const std::vector<Row> rows = {
        {L"http=10.0.0.1:3128;socks=10.0.0.2:1080",
         L"1",
         {true, "http=10.0.0.1:3128;socks=10.0.0.2:1080"},
         {"10.0.0.1", 3128},
         {"10.0.0.2", 1080},
         nullptr},
        // The flag does not change what the text says.
        {L"10.0.0.9:8080", L"0", {false, "10.0.0.9:8080"}, {"10.0.0.9", 8080}, {"10.0.0.9", 8080}, nullptr},
        {L"http=pr\u00F4xy.example:3128",
         L"1",
         {true, "http=pr\xC3\xB4xy.example:3128"},
         {"pr\xC3\xB4xy.example", 3128},
         {},
         nullptr},
        {L"http=10.0.0.1:3128", L"2", {false, "http=10.0.0.1:3128"}, {"10.0.0.1", 3128}, {}, nullptr},
        // A user who never set a proxy has no "ProxyServer": the system's "not found" (2).
        {std::nullopt,
         L"1",
         {},
         {},
         {},
         "Erreur lors de la r\xC3\xA9"
         "cup\xC3\xA9ration de la clef de registre 'ProxyServer' : 2"},
        {L"http=10.0.0.1:3128",
         std::nullopt,
         {},
         {},
         {},
         "Erreur lors de la r\xC3\xA9"
         "cup\xC3\xA9ration de la clef de registre 'ProxyEnable' : 2"},
        // Longer than the 4096-byte buffer: "more data" (234), never a cut text.
        {longServer,
         L"1",
         {},
         {},
         {},
         "Erreur lors de la r\xC3\xA9"
         "cup\xC3\xA9ration de la clef de registre 'ProxyServer' : 234"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server ? narrow(*row.server).substr(0, 60) : std::string("(no server)"));
        setServer(row.server);
        setEnable(row.enable);
        writeFile("logs.log", "");

        SystemProxySettings settings = getProxySettings();
        EXPECT_EQ(settings.enabled, row.expected.enabled);
        EXPECT_EQ(settings.server, row.expected.server);
        EXPECT_EQ(getProxyForProtocol("http"), row.http);
        EXPECT_EQ(getProxyForProtocol("socks"), row.socks);
        std::string log = readLog();
        if (row.logged != nullptr)
            EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
    }
}

// Stored by a program rather than a user's tool: the text need not end with a null character, and
// whatever follows one is not part of it.
TEST_F(ProxyRegistryTest, TakesTheStoredTextUpToItsEnd) {
    setEnable(L"1");
    struct Row {
        std::wstring bytes;
        std::string expected;
    };
    // The first text is stored as 18 characters without a terminator. The second has 18, a null, 9
    // more and the literal's own null, 29 in all; the length is given because the constructor
    // would otherwise stop at the first null. Both must read as the same 18 characters.
    const std::vector<Row> rows = {
        {std::wstring(L"http=10.0.0.1:3128"), "http=10.0.0.1:3128"},
        {std::wstring(L"http=10.0.0.1:3128\0socks=x:1", 29), "http=10.0.0.1:3128"},
    };
    for (const Row& row : rows) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(row.bytes.data()),
                       static_cast<DWORD>(row.bytes.size() * sizeof(wchar_t)));
        RegCloseKey(key);
        EXPECT_EQ(getProxySettings().server, row.expected);
    }
}

} // namespace
} // namespace Dravik
