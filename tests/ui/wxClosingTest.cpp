// The window closing while a dialog or a message box is on screen, and the countdown meeting one: the real
// dialogs and boxes are shown (no answerer in between), the test thread plays Core and, like Core, asks
// the GUI to close when the play request arrives.
#include "ui/GuiFixture.h"

#include "core/Options.h"
#include "support/TestUICore.h"
#include "ui/DialogDriver.h"
#include "ui/wx/wxPrompter.h"

#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/statbmp.h>

#include <algorithm>
#include <map>

namespace Dravik::Test {

namespace {

constexpr int countdownTimer = 60000;

// The modal dialogs and boxes running, oldest first, as the toolkit starts and ends them (also a box the
// toolkit draws natively). GUI thread only.
class ModalWatch : public wxModalDialogHook {
public:
    std::vector<wxDialog*> running;

protected:
    int Enter(wxDialog* dialog) override {
        running.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        running.erase(std::remove(running.begin(), running.end(), dialog), running.end());
    }
};

// Never destroyed: the toolkit keeps registered hooks to the end of the process.
ModalWatch& modalWatch() {
    static auto* const watch = new ModalWatch;
    return *watch;
}

std::vector<wxDialog*> shownDialogs() {
    return modalWatch().running;
}

EventPtr networkQuestion() {
    return makeEvent<EventCallbacks>(
        EVT_UI_ASK_NETWORK_SETTINGS,
        std::vector<EventPtr>{makeEvent(EVT_QUIT), makeEvent(EVT_OPTIONS_CHANGED)});
}

bool contains(const std::vector<int>& types, int type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

class RealDialogs : public GuiTest {
protected:
    UISettings guiSettings() override {
        UISettings settings = GuiTest::guiSettings();
        // The countdown's seconds are ticked by the test.
        settings.countdownPeriodMs = 3600 * 1000;
        return settings;
    }
    void SetUp() override {
        GuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The real dialogs and boxes; only the process end stays recorded.
        Prompter::setMessageBoxAnswerer({});
        Prompter::setDialogAnswerer({});
        Options::instance().setFilePath(root / "dravik.xml");
        onGui([] {
            modalWatch().Register();
            return 0;
        });
        send(EVT_UI_SHOW_WINDOW);
    }

public:
    void sendEvent(EventPtr event) { send(std::move(event)); }
    wxGUIMain& mainWindow() const { return window(); }

    // Runs `work` on the GUI thread without waiting for it: it may open a dialog and wait there.
    void later(std::function<void()> work) { wxTheApp->CallAfter(std::move(work)); }

    // Waits until `count` dialogs are on screen, the newest with this title when one is given.
    bool waitForShown(std::size_t count, const std::string& title = "") {
        return eventually([count, title] {
            std::vector<wxDialog*> dialogs = shownDialogs();
            return dialogs.size() == count && (title.empty() || utf8(dialogs.back()->GetTitle()) == title);
        });
    }

    // Clicks the button `id` of the newest dialog, as the player does.
    void press(int id) {
        later([id] {
            std::vector<wxDialog*> dialogs = shownDialogs();
            wxWindow* button = dialogs.empty() ? nullptr : dialogs.back()->FindWindow(id);
            if (button == nullptr) {
                ADD_FAILURE() << "no button " << id << " on the dialog on screen";
                return;
            }
            click(*button);
        });
    }

    // The countdown's seconds go by; if the play request comes, Core starts the game and closes the GUI.
    void countdownRunsOut(int seconds) {
        onGui([this, seconds] {
            for (int second = 0; second < seconds; ++second)
                tickTimer(countdownTimer);
            return 0;
        });
        if (contains(posted(), EVT_PLAY))
            ui->requestClose();
    }

    void clickOptionsButton() {
        later([this] {
            wxWindow* button = wxWindow::FindWindowByLabel("Options...", &window());
            if (button == nullptr) {
                ADD_FAILURE() << "no Options button";
                return;
            }
            click(*button);
        });
    }
};

// How the dialog comes on screen.
struct OpenCase {
    std::string name;
    std::function<void(RealDialogs&)> open;
    // The title of the dialog that stays open.
    std::string title;
};

class OpenDialog : public RealDialogs, public ::testing::WithParamInterface<OpenCase> {};

const std::string optionsTitle = "Kelto - update options";

const std::vector<OpenCase> openCases = {
    {"OptionsFromTheButton", [](RealDialogs& self) { self.clickOptionsButton(); }, optionsTitle},
    {"OptionsFromTheNetworkQuestion",
     [](RealDialogs& self) {
         self.sendEvent(networkQuestion());
         ASSERT_TRUE(self.waitForShown(1, "Options of Kelto update manager"));
         self.press(wxID_YES);
     },
     optionsTitle},
    // The window asks before closing only while something runs.
    {"CloseQuestion",
     [](RealDialogs& self) {
         self.sendEvent(makeEvent(EVT_UI_STATUS_UPDATING_GAME));
         self.later([&self] { self.mainWindow().Close(); });
     },
     "Kelto"},
    {"ErrorBox",
     [](RealDialogs& self) {
         ErrorContainer details(3, 6, 0);
         details.message = "/games/kelto/data.pak";
         self.sendEvent(makeEvent<EventError>(EVT_UI_ERROR_DETAILS, details));
         self.sendEvent(makeEvent(EVT_UI_ACCESS_DENIED));
     },
     "Kelto"},
    {"DiskSpaceQuestion",
     [](RealDialogs& self) { self.sendEvent(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, 5000)); },
     "Kelto"},
};

void PrintTo(const OpenCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// The countdown ends while the dialog is open: the game does not start under it. Then Core closes the GUI
// anyway: the dialog ends as a cancel that answers nothing, and the GUI ends with EVT_UI_ENDED.
TEST_P(OpenDialog, CountdownWaitsAndClosingEndsTheDialogAnsweringNothing) {
    const OpenCase& row = GetParam();
    row.open(*this);
    ASSERT_TRUE(waitForShown(1, row.title)) << "the dialog did not open";

    send(EVT_UI_START_COUNTDOWN);
    countdownRunsOut(7);
    EXPECT_FALSE(contains(posted(), EVT_PLAY)) << "the game started under an open dialog";
    EXPECT_EQ(onGui([] { return shownDialogs().size(); }), 1u);

    ui->requestClose();
    ASSERT_TRUE(core.waitFor(EVT_UI_ENDED)) << "the GUI did not end";
    EXPECT_EQ(describe(posted()), describe({EVT_UI_CLOSING, EVT_UI_ENDED}));
    EXPECT_TRUE(endedProcesses().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, OpenDialog, ::testing::ValuesIn(openCases),
                         [](const auto& info) { return info.param.name; });

// Once the player has answered, the countdown goes on and starts the game.
TEST_F(RealDialogs, CountdownGoesOnOnceTheOptionsAreClosed) {
    clickOptionsButton();
    ASSERT_TRUE(waitForShown(1, optionsTitle));
    send(EVT_UI_START_COUNTDOWN);
    countdownRunsOut(7);
    EXPECT_FALSE(contains(posted(), EVT_PLAY));

    press(wxID_OK);
    ASSERT_TRUE(core.waitFor(EVT_OPTIONS_CHANGED));
    EXPECT_EQ(describe(posted()), describe({EVT_OPTIONS_CHANGED}));
    // The seconds the countdown had not shown yet: five labels, then the play request.
    onGui([this] {
        for (int second = 0; second < 5; ++second)
            tickTimer(countdownTimer);
        return 0;
    });
    EXPECT_EQ(utf8(onGui([this] { return window().getPlayLabel(); })), "Play (1)");
    EXPECT_FALSE(contains(posted(), EVT_PLAY));
    onGui([this] {
        tickTimer(countdownTimer);
        return 0;
    });
    EXPECT_EQ(describe(posted()), describe({EVT_OPTIONS_CHANGED, EVT_PLAY}));
}

// The close question while an update runs, left open past the countdown's end and answered either way: No
// keeps the window and the countdown goes on; Yes ends the process at once.
TEST_F(RealDialogs, CloseQuestionWhileSomethingRunsAnsweredEitherWay) {
    send(EVT_UI_STATUS_UPDATING_GAME);
    send(EVT_UI_START_COUNTDOWN);
    for (int answer : {wxID_NO, wxID_YES}) {
        SCOPED_TRACE(answer == wxID_NO ? "No" : "Yes");
        later([this] { window().Close(); });
        ASSERT_TRUE(waitForShown(1, "Kelto"));
        countdownRunsOut(7);
        EXPECT_FALSE(contains(posted(), EVT_PLAY));
        press(answer);
        ASSERT_TRUE(waitForShown(0));
        EXPECT_TRUE(onGui([this] { return window().IsShown(); }));
    }
    EXPECT_EQ(endedProcesses(), std::vector<int>{0});
    // The process would have ended; here the countdown, never stopped, still runs to the play request.
    countdownRunsOut(6);
    ASSERT_TRUE(core.waitFor(EVT_UI_ENDED));
    EXPECT_EQ(describe(posted()), describe({EVT_PLAY, EVT_UI_CLOSING, EVT_UI_ENDED}));
}

// Two dialogs open one inside the other (a box over the options dialog): closing ends both, innermost
// first, and the GUI still ends.
TEST_F(RealDialogs, ClosingEndsNestedDialogs) {
    clickOptionsButton();
    ASSERT_TRUE(waitForShown(1, optionsTitle));
    send(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, 5000));
    ASSERT_TRUE(waitForShown(2, "Kelto"));
    ui->requestClose();
    ui->requestClose();
    ASSERT_TRUE(core.waitFor(EVT_UI_ENDED));
    EXPECT_EQ(describe(posted()), describe({EVT_UI_CLOSING, EVT_UI_ENDED}));
}

// Each kind of box shows its own picture beside the text, and its buttons in the player's language.
TEST_F(RealDialogs, BoxesShowTheirKind) {
    struct Row {
        std::string name;
        std::vector<EventPtr> events;
        std::vector<std::string> buttons;
        int answer;
    };
    ErrorContainer details(3, 6, 0);
    const std::vector<Row> rows = {
        {"error",
         {makeEvent<EventError>(EVT_UI_ERROR_DETAILS, details), makeEvent(EVT_UI_ACCESS_DENIED)},
         {"OK"},
         wxID_OK},
        {"warning", {makeEvent(EVT_UI_INVALID_GAME_FOLDER)}, {"OK"}, wxID_OK},
        {"information", {makeEvent(EVT_UI_CANNOT_CONNECT)}, {"OK"}, wxID_OK},
        {"question", {networkQuestion()}, {"No", "Yes"}, wxID_NO},
    };
    std::map<std::string, std::vector<unsigned char>> pictures;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const EventPtr& event : row.events)
            send(event);
        ASSERT_TRUE(waitForShown(1));
        auto shown = onGui([] {
            std::vector<unsigned char> picture;
            std::vector<std::string> buttons;
            wxDialog* box = shownDialogs().back();
            for (wxWindow* child : box->GetChildren()) {
                if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(child)) {
                    wxImage image = bitmap->GetBitmap().ConvertToImage();
                    if (image.IsOk())
                        picture.assign(image.GetData(),
                                       image.GetData() + image.GetWidth() * image.GetHeight() * 3);
                }
                if (auto* button = dynamic_cast<wxButton*>(child))
                    buttons.push_back(utf8(button->GetLabelText()));
            }
            std::sort(buttons.begin(), buttons.end());
            return std::make_pair(picture, buttons);
        });
        EXPECT_FALSE(shown.first.empty()) << "no picture beside the text";
        EXPECT_EQ(shown.second, row.buttons);
        pictures[row.name] = shown.first;
        press(row.answer);
        ASSERT_TRUE(waitForShown(0));
    }
    for (const auto& [kind, picture] : pictures) {
        for (const auto& [other, otherPicture] : pictures) {
            if (kind < other) {
                EXPECT_NE(picture, otherPicture) << kind << " and " << other << " look alike";
            }
        }
    }
    // A box answered while the next one arrives may return after it: the answers are counted, not ordered.
    ASSERT_TRUE(core.waitFor(EVT_QUIT, 2));
    ASSERT_TRUE(core.waitFor(EVT_DIALOG_DISMISSED));
    std::vector<int> answers = posted();
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(describe(answers), describe({EVT_DIALOG_DISMISSED, EVT_QUIT, EVT_QUIT}));
}

} // namespace Dravik::Test
