#include "core/Options.h"

#include "support/ProxyEnvironment.h"
#include "support/Sandbox.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace Dravik {
namespace {

using Dravik::Test::readFile;
using Dravik::Test::writeFile;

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

    Dravik::Test::ProxyEnvironment environment;
};

Options::DateTime dateOf(int y, unsigned mo, unsigned d, int h, int mi, int s, int us = 0) {
    return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{us};
}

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

} // namespace
} // namespace Dravik
