/*
 * Starts the GUI on its own thread and lets the test thread drive it and see what it did. SetUp()
 * hooks the Prompter callbacks before the thread starts; they record each request under `mutex`,
 * and the getters hand out copies under the same lock. Events travel to the GUI through `ui` and
 * come back into `core`. TearDown() asks the GUI to close and waits for its last event, because
 * the callbacks and settings point into this fixture.
 */
#include "ui/GuiFixture.h"

#include "ui/DialogDriver.h"
#include "ui/wx/wxPrompter.h"

#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <atomic>
#include <thread>

namespace Dravik::Test {

namespace {

// Shared by the whole process: the first SetUp() claims it, and later ones skip their test with
// `ui` still null, so their TearDown() asks nothing of a GUI.
std::atomic<bool> guiStarted{false};

} // namespace

std::string utf8(const wxString& text) {
    return std::string(text.utf8_str());
}

UISettings GuiTest::guiSettings() {
    UISettings settings;
    settings.core = &core;
    settings.closingPauseMs = 10;
    settings.endPauseMs = 0;
    // The notice that the check waits for the server comes when a test ticks it.
    settings.waitingNoticeMs = 3600 * 1000;
    return settings;
}

void GuiTest::SetUp() {
    Sandbox::SetUp();
    if (guiStarted.exchange(true))
        GTEST_SKIP() << "the toolkit runs once per process; run one test per process (ctest does)";

    // Set before startUIThread(), so that a box shown during startup is already answered here.
    Prompter::setMessageBoxAnswerer([this](const Prompter::MessageBoxRequest& request) {
        ShownBox box{utf8(request.text), utf8(request.caption), request.style, request.parent != nullptr};
        std::function<int(const ShownBox&)> answer;
        {
            std::lock_guard lock(mutex);
            shown.push_back(box);
            // The answer is copied under the lock and called after it is released: one that calls
            // boxes() would otherwise lock the same mutex twice and hang.
            answer = boxAnswer;
        }
        if (answer)
            return answer(box);
        return (box.style & wxYES_NO) != 0 ? wxYES : wxOK;
    });
    Prompter::setDialogAnswerer([this](wxDialog& dialog) {
        std::function<void(wxDialog&)> actions;
        {
            std::lock_guard lock(mutex);
            titles.push_back(utf8(dialog.GetTitle()));
            actions = dialogActions;
        }
        // The title is already recorded, but a dialog cancelled here is not counted in
        // `endedDialogs`, so waitForDialogs() would not see it.
        if (!actions)
            return static_cast<int>(wxID_CANCEL);
        int result = runModal(dialog, actions);
        ++endedDialogs;
        return result;
    });
    Prompter::setLinkOpener([this](const std::string& url) {
        std::lock_guard lock(mutex);
        links.push_back(url);
        return true;
    });
    Prompter::setProcessEnder([this](int status) {
        std::lock_guard lock(mutex);
        ended.push_back(status);
    });

    setUISettings(guiSettings());
    // Static, so the arguments stay valid for the GUI thread after SetUp() has returned.
    static char name[] = "Dravik.exe";
    static char* arguments[] = {name, nullptr};
    LaunchParameters parameters;
    parameters.callType = 0;
    parameters.argumentCount = 1;
    parameters.argumentVector = arguments;
    startUIThread(parameters);
    ASSERT_TRUE(core.waitFor(EVT_UI_STARTED)) << "the GUI did not start (no display?)";
    ui = core.eventsOf<EventUIStarted>(EVT_UI_STARTED).front()->ui;
    ASSERT_NE(ui, nullptr);
}

void GuiTest::TearDown() {
    // A test may have closed the GUI itself; `ui` is then left alone.
    if (ui != nullptr && core.count(EVT_UI_ENDED) == 0) {
        ui->requestClose();
        EXPECT_TRUE(core.waitFor(EVT_UI_ENDED));
    }
    Sandbox::TearDown();
}

void GuiTest::send(EventPtr event) {
    ui->postEvent(std::move(event));
}

void GuiTest::send(int type) {
    send(makeEvent(type));
}

bool GuiTest::eventually(const std::function<bool()>& condition, bool onGuiThread) {
    // 2000 attempts with 10 ms between them make the 20 seconds, plus whatever the condition
    // itself takes.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (onGuiThread ? onGui(condition) : condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void GuiTest::tickTimer(int id) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Built without a timer object, through a constructor marked deprecated, so that warning is
    // off for this line. The type and id that a timer would supply are filled in below.
    wxTimerEvent event;
#pragma GCC diagnostic pop
    event.SetEventType(wxEVT_TIMER);
    event.SetId(id);
    // Runs the handlers before returning, so their effects can be checked straight after the call.
    app().ProcessEvent(event);
}

std::vector<ShownBox> GuiTest::boxes() const {
    std::lock_guard lock(mutex);
    return shown;
}

void GuiTest::answerDialogs(std::function<void(wxDialog&)> actions) {
    std::lock_guard lock(mutex);
    dialogActions = std::move(actions);
}

// `count` is the total since the test began, not the number of new dialogs: after one has ended,
// waiting for the next takes 2.
bool GuiTest::waitForDialogs(int count) {
    if (!eventually([this, count] { return endedDialogs.load() >= count; }, false))
        return false;
    // Runs after the reaction that showed the dialog has returned.
    onGui([] { return 0; });
    return true;
}

std::vector<std::string> GuiTest::dialogTitles() const {
    std::lock_guard lock(mutex);
    return titles;
}

std::vector<std::string> GuiTest::openedLinks() const {
    std::lock_guard lock(mutex);
    return links;
}

std::vector<int> GuiTest::endedProcesses() const {
    std::lock_guard lock(mutex);
    return ended;
}

void GuiTest::answerBoxes(std::function<int(const ShownBox&)> answer) {
    std::lock_guard lock(mutex);
    boxAnswer = std::move(answer);
}

std::vector<int> GuiTest::posted() {
    // A marker posted from here arrives after everything the GUI posted before onGui() returned.
    std::size_t markers = core.count(EVT_TEST) + 1;
    core.post(makeEvent(EVT_TEST));
    EXPECT_TRUE(core.waitFor(EVT_TEST, markers));
    std::vector<int> result;
    for (int type : core.types())
        if (type != EVT_UI_STARTED && type != EVT_TEST)
            result.push_back(type);
    return result;
}

std::string GuiTest::logText() const {
    return readFile(root / "logs.log");
}

} // namespace Dravik::Test
