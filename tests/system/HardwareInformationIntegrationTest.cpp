/*
 * Runs the hardware collection against real X servers instead of prepared data. A VirtualScreen
 * starts Xvfb and offers its display name, collectOn gives that name to a fresh
 * HardwareInformationHelper, and the test compares the getters with the geometry it asked for. The
 * helper is a shared instance, so it is destroyed before each collection and again at teardown. A
 * test must check that the screen has a name before it goes on, since the constructor reports a
 * failed start only by leaving it empty.
 */
#include "system/HardwareInformationHelper.h"

#include "core/Localise.h"

#include "support/Sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

extern char** environ;

namespace fs = std::filesystem;

namespace Dravik {

namespace {

// A private X server with one screen of the given size. It picks a free display number itself and is
// stopped when the fixture ends, also after a failed assertion.
class VirtualScreen {
public:
    explicit VirtualScreen(const std::string& geometry) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        // With -displayfd the server chooses the display number and writes it to the given
        // descriptor, which the child inherits from pipe. -noreset keeps it from starting over
        // when its last client disconnects.
        std::vector<std::string> arguments = {
            "Xvfb",    "-screen", "0", geometry, "-nolisten", "tcp", "-displayfd", std::to_string(pipeFds[1]),
            "-noreset"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // After a failed spawn the content of pid is unspecified, so it is set back to the value
        // that means no process.
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        char c;
        // A server that exits early ends the loop through end of file, which works only because
        // this process has closed its own writing end. Reading 7 and a newline gives the name :7.
        while (pid > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (!number.empty())
            name = ":" + number;
    }
    ~VirtualScreen() {
        // The condition matters: kill with -1 would signal every process this user may signal.
        // waitpid then collects the child, so no zombie remains.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    std::string name;
};

class HardwareInformationScreens : public Test::Sandbox {
protected:
    void TearDown() override {
        setSystemLanguageSource({});
        HardwareInformationHelper::destroy();
        Sandbox::TearDown();
    }

    HardwareInformationHelper& collectOn(const std::string& display) {
        HardwareInformationHelper::destroy();
        // Collection stops before the screens when the language is unusable, so a fixed one is
        // supplied.
        setSystemLanguageSource([] { return std::optional<std::string>("en_US"); });
        HardwareInformationHelper& helper = HardwareInformationHelper::instance();
        HardwareInformationHelper::Sources sources;
        sources.display = display;
        helper.setSources(sources);
        EXPECT_TRUE(helper.collect());
        return helper;
    }
};

TEST_F(HardwareInformationScreens, OneScreenGivesItsCurrentMode) {
    VirtualScreen screen("1280x720x24");
    ASSERT_FALSE(screen.name.empty()) << "Xvfb did not start";
    HardwareInformationHelper& helper = collectOn(screen.name);
    EXPECT_EQ(helper.getScreenWidth(), 1280);
    EXPECT_EQ(helper.getScreenHeight(), 720);
    EXPECT_EQ(helper.getScreenCount(), 1);
}

TEST_F(HardwareInformationScreens, TwoMonitorsCountTwiceAndTheFirstGivesTheSize) {
    VirtualScreen screen("2560x1024x24");
    ASSERT_FALSE(screen.name.empty()) << "Xvfb did not start";

    // Split the screen into two monitors: the left one, 1280 wide, on the server's output; the right one,
    // 1024 wide, beside it.
    Display* display = XOpenDisplay(screen.name.c_str());
    ASSERT_NE(display, nullptr);
    Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GT(resources->noutput, 0);
    XRRMonitorInfo* left = XRRAllocateMonitor(display, 1);
    left->outputs[0] = resources->outputs[0];
    XRRFreeScreenResources(resources);
    XRRMonitorInfo* right = XRRAllocateMonitor(display, 0);
    left->name = XInternAtom(display, "LEFT", False);
    left->primary = True;
    left->x = 0;
    left->width = 1280;
    left->height = 1024;
    right->name = XInternAtom(display, "RIGHT", False);
    // The right monitor starts where the left one ends and reaches 1280 + 1024 = 2304, within the
    // 2560 of the screen.
    right->x = 1280;
    right->width = 1024;
    right->height = 768;
    XRRSetMonitor(display, root, left);
    XRRSetMonitor(display, root, right);
    // The helper opens a connection of its own; XSync waits until the server has handled both
    // requests, so that connection sees two monitors.
    XSync(display, False);
    XFree(left);
    XFree(right);

    HardwareInformationHelper& helper = collectOn(screen.name);
    EXPECT_EQ(helper.getScreenCount(), 2);
    EXPECT_EQ(helper.getScreenWidth(), 1280);
    EXPECT_EQ(helper.getScreenHeight(), 1024);
    XCloseDisplay(display);
}

// Every value Linux can give is read on this machine; the graphics card only where a DRM card exists.
TEST_F(HardwareInformationScreens, CollectFillsEveryValueThisMachineHas) {
    VirtualScreen screen("1024x768x24");
    ASSERT_FALSE(screen.name.empty()) << "Xvfb did not start";
    HardwareInformationHelper& helper = collectOn(screen.name);
    EXPECT_GT(helper.getCpuFrequency(), 0);
    EXPECT_GT(helper.getCpuCount(), 0);
    EXPECT_GT(helper.getMemorySize(), 0u);
    EXPECT_GT(helper.getDiskSize(), 0u);
    EXPECT_FALSE(helper.getOsVersion().empty());
    if (fs::exists("/etc/os-release") || fs::exists("/usr/lib/os-release")) {
        EXPECT_FALSE(helper.getOsSubVersion().empty());
    }
    EXPECT_EQ(helper.getLocale(), "en");
    EXPECT_EQ(helper.getScreenWidth(), 1024);
    EXPECT_EQ(helper.getScreenHeight(), 768);
    EXPECT_EQ(helper.getScreenCount(), 1);

    bool hasCard = false;
    std::error_code error;
    // With an error code a missing folder ends the loop instead of throwing, and hasCard stays
    // false.
    for (fs::directory_iterator it("/sys/class/drm", error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // Connectors such as card0-HDMI-A-1 sit in the same folder; the dash tells them from the
        // cards.
        if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos)
            hasCard = true;
    }
    EXPECT_EQ(!helper.getGraphicsCard().empty(), hasCard);
}

} // namespace
} // namespace Dravik
