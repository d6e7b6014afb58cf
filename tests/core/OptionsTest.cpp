/*
 * Drives the Options singleton through its setters, save and load, checking the XML text it
 * writes, the defaults it takes for absent or unreadable values, the scrambled passwords, the date
 * text and sharing between threads. The fixture points the store at dravik.xml in the sandbox; a
 * test fills it or writes the file itself, and reload then destroys the instance and loads a new
 * one, so values seen after it came from the file, the defaults or the proxy variables. The
 * expectDefaults and expectYesterday helpers hold what a load without usable content must give.
 */
#include "core/Options.h"
#include "system/FileReplace.h"

#include "support/ProxyEnvironment.h"
#include "support/Sandbox.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace Dravik {
namespace {

using Dravik::Test::readFile;
using Dravik::Test::writeFile;

// The store is one instance shared by all tests in the process, so TearDown destroys it to keep
// one test's values out of the next; the path has to be set again on each new instance before load
// or save.
class OptionsTest : public Dravik::Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        options().setFilePath("dravik.xml");
    }
    void TearDown() override {
        Options::destroy();
        Sandbox::TearDown();
    }

    static Options& options() { return Options::instance(); }

    // A fresh store loaded from the file, as at the next start.
    static Options& reload() {
        Options::destroy();
        options().setFilePath("dravik.xml");
        options().load();
        return options();
    }

    static std::string config(const std::string& groups) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>" + groups + "</Config>\n";
    }

    // A member, so it is built before SetUp and destroyed after TearDown for each test; the tests
    // set proxy variables through it, and load takes the proxy defaults from them.
    Dravik::Test::ProxyEnvironment environment;
};

Options::DateTime dateOf(int y, unsigned mo, unsigned d, int h, int mi, int s, int us = 0) {
    // Local days carry no time zone, so the parts are simply added up and no daylight-saving shift
    // enters; dateOf(2009, 3, 5, 14, 22, 33, 120) is 14:22:33.000120. The caller must give a valid
    // date.
    return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{us};
}

// The passwords are left unset because their scrambled form varies between calls and could not be
// compared as fixed text; an empty password is saved as an empty element. The ask-again flag has
// no element of its own, since reportAllowed carries it.
TEST_F(OptionsTest, SavesTheDocumentLayoutAndReadsItBack) {
    options().load();
    options().setProxyEnabled(true);
    options().setProxyUrl("proxy.lan");
    options().setProxyPort(3128);
    options().setProxyLogin("joueur");
    options().setProxyType(2);
    options().setReportAllowed(true);
    options().setReportAskAgain(false);
    options().setReportNumber(4);
    options().setGameName("Kelto");
    options().setComment("a <b> & c");
    options().setCertifLocation("certs/client.p12");
    options().setNewsLastDate(dateOf(2009, 3, 5, 14, 22, 33, 120));
    ASSERT_TRUE(options().save());

    EXPECT_EQ(readFile("dravik.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                      "<Config>\n"
                                      "    <Proxy>\n"
                                      "        <proxy-enabled>1</proxy-enabled>\n"
                                      "        <proxy-url>proxy.lan</proxy-url>\n"
                                      "        <proxy-port>3128</proxy-port>\n"
                                      "        <proxy-login>joueur</proxy-login>\n"
                                      "        <proxy-password></proxy-password>\n"
                                      "        <proxy-type>2</proxy-type>\n"
                                      "    </Proxy>\n"
                                      "    <Report>\n"
                                      "        <reportAllowed>1</reportAllowed>\n"
                                      "        <reportNumber>4</reportNumber>\n"
                                      "        <gameName>Kelto</gameName>\n"
                                      "        <comment>a &lt;b&gt; &amp; c</comment>\n"
                                      "    </Report>\n"
                                      "    <Certificate>\n"
                                      "        <certif-location>certs/client.p12</certif-location>\n"
                                      "        <certif-password></certif-password>\n"
                                      "    </Certificate>\n"
                                      "    <News>\n"
                                      "        <news-lastdate>20090305T142233.000120</news-lastdate>\n"
                                      "    </News>\n"
                                      "</Config>\n");
}

TEST_F(OptionsTest, EveryFieldRoundTripsThroughTheFile) {
    options().load();
    options().setProxyEnabled(true);
    options().setProxyUrl("10.1.2.3");
    options().setProxyPort(1080);
    // Outer blanks, markup characters, a two-byte UTF-8 letter, a line feed and backslashes must
    // all survive the save and the load unchanged.
    options().setProxyLogin("  login with blanks ");
    options().setProxyPassword("p@ss:w\xc3\xb6rd;<&>");
    options().setProxyType(3);
    options().setReportAllowed(false);
    options().setReportAskAgain(false);
    options().setReportNumber(2147483647);
    options().setGameName("Kelto");
    options().setComment("line one\nline two");
    options().setCertifLocation("C:\\certs\\client.p12");
    options().setCertifPassword("secret");
    options().setNewsLastDate(dateOf(2024, 2, 29, 23, 59, 59));
    // None of the four rates equals its default of 40 or 4, so a rate that came back from the file
    // would show below.
    options().setDownloadRateLimit(1);
    options().setUploadRateLimit(2);
    options().setP2pDownloadRateLimit(3);
    options().setP2pUploadRateLimit(5);
    ASSERT_TRUE(options().save());

    Options& read = reload();
    EXPECT_TRUE(read.isProxyEnabled());
    EXPECT_EQ(read.getProxyUrl(), "10.1.2.3");
    EXPECT_EQ(read.getProxyPort(), 1080);
    EXPECT_EQ(read.getProxyLogin(), "  login with blanks ");
    EXPECT_EQ(read.getProxyPassword(), "p@ss:w\xc3\xb6rd;<&>");
    EXPECT_EQ(read.getProxyType(), 3);
    EXPECT_FALSE(read.isReportAllowed());
    EXPECT_FALSE(read.mustAskReport());
    EXPECT_EQ(read.getReportNumber(), 2147483647);
    EXPECT_EQ(read.getGameName(), "Kelto");
    EXPECT_EQ(read.getComment(), "line one\nline two");
    EXPECT_EQ(read.getCertifLocation(), "C:\\certs\\client.p12");
    EXPECT_EQ(read.getCertifPassword(), "secret");
    EXPECT_EQ(read.getNewsLastDate(), dateOf(2024, 2, 29, 23, 59, 59));
    // Rates live only until the launcher exits.
    EXPECT_EQ(read.getDownloadRateLimit(), 40);
    EXPECT_EQ(read.getUploadRateLimit(), 4);
    EXPECT_EQ(read.getP2pDownloadRateLimit(), 40);
    EXPECT_EQ(read.getP2pUploadRateLimit(), 4);

    Options::ProxyOptions proxy = read.getProxyOptions();
    EXPECT_TRUE(proxy.enabled);
    EXPECT_EQ(proxy.type, 3);
    EXPECT_EQ(proxy.url, "10.1.2.3");
    EXPECT_EQ(proxy.port, 1080);
    EXPECT_EQ(proxy.password, "p@ss:w\xc3\xb6rd;<&>");

    // The passwords are held scrambled, in the file as well.
    const std::string file = readFile("dravik.xml");
    EXPECT_EQ(file.find("secret"), std::string::npos);
    EXPECT_EQ(file.find("p@ss"), std::string::npos);
}

// What a first start sees: every value from its default, the proxy from the system.
void expectDefaults(Options& read, const std::string& url, int port, bool enabled) {
    // The url, port and switch depend on the proxy variables of the calling test, so they are
    // parameters; the rest is fixed.
    EXPECT_EQ(read.isProxyEnabled(), enabled);
    EXPECT_EQ(read.getProxyUrl(), url);
    EXPECT_EQ(read.getProxyPort(), port);
    EXPECT_EQ(read.getProxyLogin(), "");
    EXPECT_EQ(read.getProxyPassword(), "");
    // The type is 1 even when the address came from a socks5h one in ALL_PROXY; it does not follow
    // the scheme.
    EXPECT_EQ(read.getProxyType(), 1);
    // Consent is never assumed: a first start allows nothing and asks.
    EXPECT_FALSE(read.isReportAllowed());
    EXPECT_FALSE(read.isReportAnswered());
    EXPECT_TRUE(read.mustAskReport());
    EXPECT_EQ(read.getReportNumber(), 0);
    EXPECT_EQ(read.getGameName(), "");
    EXPECT_EQ(read.getComment(), "");
    EXPECT_EQ(read.getCertifLocation(), "");
    EXPECT_EQ(read.getCertifPassword(), "");
    EXPECT_EQ(read.getDownloadRateLimit(), 40);
    EXPECT_EQ(read.getUploadRateLimit(), 4);
    EXPECT_EQ(read.getP2pDownloadRateLimit(), 40);
    EXPECT_EQ(read.getP2pUploadRateLimit(), 4);
}

// The default date is a day before the load, to the second.
void expectYesterday(Options& read, Options::DateTime before, Options::DateTime after) {
    ASSERT_TRUE(read.getNewsLastDate().has_value());
    EXPECT_GE(*read.getNewsLastDate(), floor<seconds>(before - hours{24}));
    // Callers read the clock before the load and again after it, adding a second to the later
    // reading because localNow drops the fraction. A load at 10:00:00.7, with both readings at
    // 10:00:00, still fits: its date must lie between 10:00:00 and 10:00:01 of the day before.
    EXPECT_LE(*read.getNewsLastDate(), after - hours{24});
}

// The store reads the precise clock; time() may still show the previous second, so read the same clock.
Options::DateTime localNow() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return dateOf(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                  static_cast<unsigned>(local.tm_mday), local.tm_hour, local.tm_min, local.tm_sec);
}

TEST_F(OptionsTest, MissingFileGivesDefaultsAndSystemProxy) {
    environment.set("http_proxy", "http://10.0.0.1:3128/");
    Options::DateTime before = localNow();
    options().load();
    Options::DateTime after = localNow() + seconds{1};
    expectDefaults(options(), "10.0.0.1", 3128, true);
    expectYesterday(options(), before, after);
    EXPECT_NE(readFile("logs.log").find("Unable to load XML file dravik.xml. Using default values"),
              std::string::npos);
    // Loading never creates the file.
    EXPECT_FALSE(fs::exists("dravik.xml"));
}

TEST_F(OptionsTest, SocksProxyAnswersWhenTheSystemHasNoHttpOne) {
    environment.set("ALL_PROXY", "socks5h://10.0.0.2:1080");
    options().load();
    expectDefaults(options(), "10.0.0.2", 1080, true);
}

TEST_F(OptionsTest, NoSystemProxyGivesNoProxy) {
    options().load();
    expectDefaults(options(), "", 0, false);
}

// 7919 is odd, so each run of 256 bytes takes every value once, NUL and bytes that are not valid
// UTF-8 included; the first are 3, 242 and 225. The largest product, 4095 * 7919, still fits in an
// int.
std::string binaryText() {
    std::string text;
    for (int i = 0; i < 4096; ++i)
        text += static_cast<char>((i * 7919 + 3) & 0xff);
    return text;
}

// 5000 nested elements that are never closed: the root is the right one, but the document is both
// very deep and incomplete.
std::string nestedConfig() {
    std::string text = "<Config><Proxy>";
    for (int i = 0; i < 5000; ++i)
        text += "<proxy-type>";
    return text;
}

TEST_F(OptionsTest, ForeignRootOrBrokenFileGivesDefaults) {
    environment.set("http_proxy", "10.0.0.1:3128");
    // The first file is well formed and sets type 2 under another root, so reading it anyway would
    // show as a type other than 1. The second is cut after 60 characters, inside the opening
    // proxy-type tag.
    const std::string files[] = {
        "<Settings><Proxy><proxy-type>2</proxy-type></Proxy></Settings>",
        config("<Proxy><proxy-type>2</proxy-type></Proxy>").substr(0, 60),
        "",
        std::string(300, '<'),
        binaryText(),
        nestedConfig(),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        writeFile("dravik.xml", file);
        Options::DateTime before = localNow();
        Options& read = reload();
        expectDefaults(read, "10.0.0.1", 3128, true);
        expectYesterday(read, before, localNow() + seconds{1});
    }
    EXPECT_NE(readFile("logs.log").find("Malformed XML : root is not Config element. Using default values"),
              std::string::npos);
}

// The system proxy is set to values unlike zero or empty, so a row can tell a default from a
// misread. "yes" holds as enabled only because the default is true here.
TEST_F(OptionsTest, UnreadableValuesTakeTheirDefaults) {
    environment.set("http_proxy", "http://10.0.0.1:3128");
    struct Row {
        const char* group;
        const char* element;
        const char* text;
        std::function<bool(Options&)> holds;
    };
    // A number with a letter or a blank in it is refused whole: "80a" and " 80" fall back to 3128,
    // not 80. 65538 is 65536 + 2, so a value cut to 16 bits would pass as the valid type 2. A date
    // that does not exist, 30 February, falls back to the default, and .5 reads as 500000
    // microseconds.
    const Row rows[] = {
        {"Proxy", "proxy-enabled", "yes", [](Options& o) { return o.isProxyEnabled(); }},
        {"Proxy", "proxy-enabled", "0", [](Options& o) { return !o.isProxyEnabled(); }},
        {"Proxy", "proxy-url", "", [](Options& o) { return o.getProxyUrl() == "10.0.0.1"; }},
        {"Proxy", "proxy-url", "other.host", [](Options& o) { return o.getProxyUrl() == "other.host"; }},
        {"Proxy", "proxy-port", "80a", [](Options& o) { return o.getProxyPort() == 3128; }},
        {"Proxy", "proxy-port", " 80", [](Options& o) { return o.getProxyPort() == 3128; }},
        {"Proxy", "proxy-port", "8080", [](Options& o) { return o.getProxyPort() == 8080; }},
        {"Proxy", "proxy-type", "7", [](Options& o) { return o.getProxyType() == 1; }},
        {"Proxy", "proxy-type", "socks", [](Options& o) { return o.getProxyType() == 1; }},
        {"Proxy", "proxy-type", "65538", [](Options& o) { return o.getProxyType() == 1; }},
        {"Proxy", "proxy-type", "2", [](Options& o) { return o.getProxyType() == 2; }},
        {"Proxy", "proxy-type", "3", [](Options& o) { return o.getProxyType() == 3; }},
        {"Report", "reportNumber", "12x", [](Options& o) { return o.getReportNumber() == 0; }},
        {"Report", "reportNumber", "12", [](Options& o) { return o.getReportNumber() == 12; }},
        {"Report", "gameName", "", [](Options& o) { return o.getGameName().empty(); }},
        {"News", "news-lastdate", "yesterday", [](Options& o) { return *o.getNewsLastDate() < localNow(); }},
        {"News", "news-lastdate", "20090230T101010",
         [](Options& o) { return *o.getNewsLastDate() < localNow(); }},
        {"News", "news-lastdate", "20090305T142233",
         [](Options& o) { return o.getNewsLastDate() == dateOf(2009, 3, 5, 14, 22, 33); }},
        {"News", "news-lastdate", "20090305T142233.5",
         [](Options& o) { return o.getNewsLastDate() == dateOf(2009, 3, 5, 14, 22, 33, 500000); }},
    };
    for (const Row& row : rows) {
        std::string file = config(std::string("<") + row.group + "><" + row.element + ">" + row.text + "</" +
                                  row.element + "></" + row.group + ">");
        SCOPED_TRACE(file);
        writeFile("dravik.xml", file);
        EXPECT_TRUE(row.holds(reload()));
    }
}

TEST_F(OptionsTest, ReportAnswerIsOneTriStateInTheFile) {
    // Only a remembered yes allows: "ask again" (and anything unreadable) is a question not answered.
    struct Read {
        const char* text;
        bool allowed, askAgain;
    };
    // 0 is no, 1 is yes and 2 asks again; 5, -1 and text that is no number end like 2, so a
    // damaged value does not turn into consent.
    const Read reads[] = {{"0", false, false}, {"1", true, false},  {"2", false, true},
                          {"5", false, true},  {"-1", false, true}, {"no", false, true}};
    for (const Read& row : reads) {
        SCOPED_TRACE(row.text);
        writeFile("dravik.xml",
                  config(std::string("<Report><reportAllowed>") + row.text + "</reportAllowed></Report>"));
        Options& read = reload();
        EXPECT_EQ(read.isReportAllowed(), row.allowed);
        EXPECT_EQ(read.mustAskReport(), row.askAgain);
        EXPECT_EQ(read.isReportAnswered(), !row.askAgain);
    }

    struct Write {
        bool allowed, askAgain;
        const char* text;
    };
    // Asking again outweighs the answer: allowed together with askAgain is saved as 2, just as not
    // allowed is, so the yes does not come back after the reload.
    const Write writes[] = {{false, false, "0"}, {true, false, "1"}, {true, true, "2"}, {false, true, "2"}};
    for (const Write& row : writes) {
        SCOPED_TRACE(row.text);
        options().setReportAllowed(row.allowed);
        options().setReportAskAgain(row.askAgain);
        ASSERT_TRUE(options().save());
        EXPECT_NE(readFile("dravik.xml").find(std::string("<reportAllowed>") + row.text + "</reportAllowed>"),
                  std::string::npos);
        Options& read = reload();
        EXPECT_EQ(read.isReportAllowed(), row.allowed && !row.askAgain);
        EXPECT_EQ(read.mustAskReport(), row.askAgain);
    }
}

TEST_F(OptionsTest, ScrambledPasswordsReadBackAndVary) {
    std::string everyByte;
    // Starts at 1, so the NUL byte is left out; the 255 bytes give a form of 2 + 510 digits.
    for (int c = 1; c < 256; ++c)
        everyByte += static_cast<char>(c);
    for (const std::string& plain : {std::string("secret"), std::string("a"), everyByte}) {
        std::set<std::string> forms;
        for (int i = 0; i < 20; ++i) {
            std::string form = Options::scramblePassword(plain);
            // Two hexadecimal digits give the start index, below 50, and two more follow for each
            // byte: "secret" gives 14 digits.
            ASSERT_EQ(form.size(), 2 + 2 * plain.size());
            EXPECT_EQ(form.find_first_not_of("0123456789abcdef"), std::string::npos) << form;
            EXPECT_LT(std::stoi(form.substr(0, 2), nullptr, 16), 50);
            EXPECT_EQ(Options::unscramblePassword(form), plain);
            forms.insert(form);
        }
        // The start index may repeat among 20 calls, so the test asks only for more than one form,
        // not for 20.
        EXPECT_GT(forms.size(), 1u);
    }
    // Upper-case digits read as well; the start index wraps around the key.
    std::string form = Options::scramblePassword("wrap around the key");
    for (char& c : form)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Options::unscramblePassword(form), "wrap around the key");
    // An empty password is the start index alone, which reads as empty.
    EXPECT_EQ(Options::scramblePassword("").size(), 2u);
}

TEST_F(OptionsTest, InvalidPasswordFormsReadAsEmptyWithoutShowingThem) {
    struct Row {
        const char* form;
        const char* logged;
    };
    // A null message means the form must read as empty without a log line: no text, nothing after
    // the index, or an odd number of digits. Positions count characters from the start of the form
    // and name the first of the pair, so the bad "4-" is reported at 6 though the dash is at 7.
    const Row rows[] = {
        {"", nullptr},
        {"1a", nullptr},
        {"1a2b3", nullptr},
        {"zz2b3c", "Unable to decrypt password : magic number non a valid hexa data"},
        {"1aQQ3c", "Unable to decrypt password : non a valid hexa data at position 2"},
        {"1a2b3c4-", "Unable to decrypt password : non a valid hexa data at position 6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        // Without this, messages of earlier rows would still be in the log and could satisfy or
        // break this row's checks.
        fs::remove("logs.log");
        EXPECT_EQ(Options::unscramblePassword(row.form), "");
        const std::string log = readFile("logs.log");
        if (row.logged == nullptr) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_NE(log.find(row.logged), std::string::npos) << log;
            EXPECT_EQ(log.find(row.form), std::string::npos) << log;
        }
    }

    // The store hands out "" for a bad form read from the file.
    writeFile("dravik.xml", config("<Proxy><proxy-password>1aQQ3c</proxy-password></Proxy>"
                                   "<Certificate><certif-password>abc</certif-password></Certificate>"));
    Options& read = reload();
    EXPECT_EQ(read.getProxyPassword(), "");
    EXPECT_EQ(read.getCertifPassword(), "");
}

// The fraction is written only when it is not zero, and then with six digits. Reading takes fewer
// digits as filled up on the right, so .25 is 250000 microseconds; a bare dot or seven digits are
// refused, as are hour 24, second 60 and a lower-case t.
TEST_F(OptionsTest, DatesUseTheBasicIsoForm) {
    EXPECT_EQ(Options::formatDate(dateOf(2009, 3, 5, 4, 2, 3)), "20090305T040203");
    EXPECT_EQ(Options::formatDate(dateOf(2009, 3, 5, 4, 2, 3, 7)), "20090305T040203.000007");
    for (const char* text : {"20090305", "20090305T0402", "2009035T040203", "20090305T240000",
                             "20090305T040260", "20090305t040203", "20090305T040203.",
                             "20090305T040203.1234567", "not-a-date-time", "2009-03-05T04:02:03"})
        EXPECT_FALSE(Options::parseDate(text).has_value()) << text;
    EXPECT_EQ(Options::parseDate("20090305T040203.25"), dateOf(2009, 3, 5, 4, 2, 3, 250000));
}

TEST_F(OptionsTest, FailedSaveLeavesThePreviousFileIntact) {
    options().load();
    options().setComment(std::string(2000, 'x'));
    ASSERT_TRUE(options().save());
    const std::string previous = readFile("dravik.xml");

    // A file-size limit stands in for a full disk: the new content cannot be written completely.
    options().setComment(std::string(4000, 'y'));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default; ignored, it lets
    // the write fail with an error that save can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again afterwards. 1024 bytes are too few for
    // the 4000-letter comment.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit is back, so that no other output of the
    // test meets it.
    bool saved_ok = options().save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(readFile("dravik.xml"), previous);
    // The failed save must leave no temporary file, and the new comment stays in memory for the
    // retry below.
    EXPECT_FALSE(fs::exists(replacementTemporaryPath("dravik.xml")));
    EXPECT_EQ(options().getComment(), std::string(4000, 'y'));
    // Once there is room again the same values are written.
    ASSERT_TRUE(options().save());
    EXPECT_EQ(reload().getComment(), std::string(4000, 'y'));
}

TEST_F(OptionsTest, SaveIntoAReadOnlyFolderFails) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    options().load();
    ASSERT_TRUE(options().save());
    const std::string previous = readFile("dravik.xml");
    // The file keeps its own mode; the save has to fail because no entry can be created or
    // replaced in the folder.
    fs::permissions(root, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    options().setReportNumber(9);
    EXPECT_FALSE(options().save());
    // The right is given back so that the sandbox folder can be cleared afterwards.
    fs::permissions(root, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(readFile("dravik.xml"), previous);
}

TEST_F(OptionsTest, SaveIntoAMissingFolderFails) {
    // Replaces the path from SetUp; load finds no file and takes defaults, and save must report
    // the failure without creating the folder.
    options().setFilePath("missing/dravik.xml");
    options().load();
    EXPECT_FALSE(options().save());
    EXPECT_FALSE(fs::exists("missing"));
}

// Transfers read the proxy while the GUI changes and saves it; under the thread sanitizer this shows any
// access that bypasses the store's lock.
TEST_F(OptionsTest, ReadersAndWritersOnSeveralThreadsShareTheStore) {
    options().load();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&stop] {
            while (!stop.load()) {
                Options::ProxyOptions proxy = options().getProxyOptions();
                // The password goes only from empty to pw and the url from empty to h, so any
                // other text would be a half-written value. The two separate getProxyUrl calls
                // cannot disagree harmfully either: a change between them can only lead to h.
                EXPECT_TRUE(proxy.password.empty() || proxy.password == "pw");
                EXPECT_TRUE(options().getProxyUrl().empty() || options().getProxyUrl() == "h");
            }
        });
    for (int i = 0; i < 50; ++i) {
        options().setProxyUrl("h");
        options().setProxyPassword("pw");
        options().setReportNumber(i);
        EXPECT_TRUE(options().save());
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    // The reload destroys the store, so it must wait until the readers are joined; 49 is the last
    // number the loop saved.
    EXPECT_EQ(reload().getReportNumber(), 49);
}

} // namespace
} // namespace Dravik
