/*
 * Drives the real options dialog and checks three results: the values left in the process-wide
 * `Options` store, the events posted, and whether a file was written. A test first installs its
 * answers with `answerBoxes` and `answerDialogs`, then opens the dialog through the network
 * question, the window's button or a direct call. The installed script runs while the dialog is
 * open and copies widget states into locals, because the widgets are gone once it closes. The
 * assertions run afterwards on those copies. Two layout tests show the dialog without running it
 * as a question and destroy it themselves.
 */
#include "ui/GuiFixture.h"

#include "core/Options.h"
#include "support/TestUICore.h"
#include "ui/DialogDriver.h"
#include "ui/wx/wxDialogs.h"
#include "ui/wx/wxGUIOptions.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace Dravik::Test {

namespace {

// The order of `followUps` matters: a No posts the first one, while Yes then OK posts the second
// one after `EVT_OPTIONS_CHANGED`. With {EVT_CONTINUE, EVT_QUIT}, No gives EVT_CONTINUE and Yes
// then OK ends with EVT_QUIT.
EventPtr networkQuestion(std::vector<int> followUps) {
    std::vector<EventPtr> events;
    for (int type : followUps)
        events.push_back(makeEvent(type));
    return makeEvent<EventCallbacks>(EVT_UI_ASK_NETWORK_SETTINGS, events);
}

// Seeds the shared store with values that differ from one another, so a field wired to the wrong
// option shows up in a comparison. The store outlives a single test, which is why the proxy and
// report values are set again before each one.
class OptionsDialogTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        Options& options = Options::instance();
        // Pointing the store into the sandbox lets the tests check that closing the dialog wrote
        // no file there.
        options.setFilePath(root / "dravik.xml");
        options.setProxyEnabled(true);
        // The tests below tie the numbers to the radio buttons: 2 shows as SOCKS4, and choosing
        // HTTP stores 1.
        options.setProxyType(2);
        options.setProxyUrl("proxy.example");
        options.setProxyPort(3128);
        options.setProxyLogin("joe");
        options.setProxyPassword("s3cret-word");
        // Setting the value counts as a given answer, so the page shows No with the remember box
        // clear. That differs from loading "2" from the file, where neither Yes nor No is
        // selected.
        options.setReportAllowed(false);
        options.setReportAskAgain(true);
    }

    // Opens the options dialog the way the network question does, answered Yes, and runs `actions` in it.
    std::vector<int> throughNetworkQuestion(std::vector<int> followUps,
                                            std::function<void(wxGUIOptions&)> actions) {
        // Both answers have to be in place before the question is sent, since the box and then the
        // dialog open as a result of it.
        answerBoxes([](const ShownBox&) { return wxYES; });
        // `actions` is copied because the installed answer outlasts this call. The cast is
        // unchecked, so this helper suits only questions that lead to `wxGUIOptions`.
        answerDialogs([actions](wxDialog& dialog) { actions(static_cast<wxGUIOptions&>(dialog)); });
        send(networkQuestion(std::move(followUps)));
        // Waiting comes before `posted()`, otherwise the list could be read while the dialog is
        // still open and its events are missing.
        EXPECT_TRUE(waitForDialogs(1));
        return posted();
    }
};

} // namespace

TEST_F(OptionsDialogTest, ShowsTheStoreAndWritesItBackOnOK) {
    // Filled inside the script and compared after the dialog has closed. The empty start value
    // makes the positive checks fail if the script did not run.
    struct Shown {
        bool proxy, socks4, panelEnabled, reportNo, remember;
        std::string host, port, password;
    } shown{};
    std::vector<int> events =
        throughNetworkQuestion({EVT_CONTINUE, EVT_QUIT}, [&shown](wxGUIOptions& dialog) {
            shown = {dialog.getProxyCheck().IsChecked(),     dialog.getSocks4Radio().GetValue(),
                     dialog.getProxyPanel().IsEnabled(),     dialog.getReportNo().GetValue(),
                     dialog.getRememberCheck().IsChecked(),  utf8(dialog.getHostField().GetValue()),
                     utf8(dialog.getPortField().GetValue()), utf8(dialog.getPasswordField().GetValue())};
            // Only the host and the proxy type are changed. The port, password and report answer
            // stay untouched, so the checks after OK also prove that unedited fields come back
            // unaltered.
            dialog.getHostField().SetValue("other.example");
            dialog.getHttpRadio().SetValue(true);
            dialog.click(wxID_OK);
        });
    EXPECT_TRUE(shown.proxy);
    EXPECT_TRUE(shown.socks4);
    EXPECT_TRUE(shown.panelEnabled);
    EXPECT_TRUE(shown.reportNo);
    EXPECT_FALSE(shown.remember);
    EXPECT_EQ(shown.host, "proxy.example");
    EXPECT_EQ(shown.port, "3128");
    EXPECT_EQ(shown.password, "s3cret-word");
    // The main window must accept input again once the modal dialog has ended.
    EXPECT_TRUE(onGui([this] { return window().IsEnabled(); }));

    // OK posts the change and the second follow-up; Core saves, not the dialog.
    EXPECT_EQ(describe(events), describe({EVT_OPTIONS_CHANGED, EVT_QUIT}));
    const Options& options = Options::instance();
    EXPECT_EQ(options.getProxyUrl(), "other.example");
    EXPECT_EQ(options.getProxyType(), 1);
    EXPECT_EQ(options.getProxyPort(), 3128);
    EXPECT_EQ(options.getProxyPassword(), "s3cret-word");
    EXPECT_FALSE(options.isReportAllowed());
    EXPECT_TRUE(options.mustAskReport());
    EXPECT_FALSE(std::filesystem::exists(root / "dravik.xml"));
    EXPECT_EQ(logText().find("s3cret-word"), std::string::npos);
}

// The statistics page shows the answer as stored: none while the player has not answered (consent is never
// assumed), and OK stores an answer only when one was given.
TEST_F(OptionsDialogTest, StatisticsPageShowsTheStoredAnswerAndNeverAssumesOne) {
    // `yes` to `rememberUsable` describe the page as it opens, `player` is what is done in it, and
    // `allowed`, `askAgain` and `saved` are the outcome after OK.
    struct Row {
        std::string name;
        const char* file; // the "reportAllowed" value in "dravik.xml", nullptr for no file
        bool yes, no, remember, rememberUsable;
        std::function<void(wxGUIOptions&)> player;
        bool allowed, askAgain;
        const char* saved;
    };
    auto nothing = [](wxGUIOptions&) {};
    // The file value follows from the two flags: "2" whenever the question is to be asked again,
    // otherwise "1" for yes and "0" for no. For "new install, yes remembered", nothing is selected
    // at first, the two clicks give allowed and not ask again, and "1" is saved. Yes is clicked
    // before the remember box because that box starts unusable without an answer.
    const std::vector<Row> rows = {
        {"new install, OK", nullptr, false, false, false, false, nothing, false, true, "2"},
        {"asked again, OK", "2", false, false, false, false, nothing, false, true, "2"},
        {"new install, yes remembered", nullptr, false, false, false, false,
         [](wxGUIOptions& dialog) {
             click(dialog.getReportYes());
             click(dialog.getRememberCheck());
         },
         true, false, "1"},
        {"new install, no for now", nullptr, false, false, false, false,
         [](wxGUIOptions& dialog) { click(dialog.getReportNo()); }, false, true, "2"},
        {"remembered yes, OK", "1", true, false, true, true, nothing, true, false, "1"},
        {"remembered no, OK", "0", false, true, true, true, nothing, false, false, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Options& options = Options::instance();
        // The previous row saved its answer here. Without the removal, a "new install" row would
        // load that answer.
        std::filesystem::remove(root / "dravik.xml");
        if (row.file != nullptr)
            writeFile(root / "dravik.xml",
                      std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Config><Report>"
                                  "<reportAllowed>") +
                          row.file + "</reportAllowed></Report></Config>");
        // Replaces the answer the previous row left in memory; the store is shared by all rows.
        options.load();
        struct Shown {
            bool yes, no, remember, rememberUsable;
        } shown{};
        // Capturing the loop's locals by reference works because the dialog opens and closes
        // within this iteration, and the next row installs a new script.
        answerDialogs([&](wxDialog& dialog) {
            // Inside the script `options` is the dialog and hides the store of the same name;
            // after the script the name means the store again.
            auto& options = static_cast<wxGUIOptions&>(dialog);
            shown = {options.getReportYes().GetValue(), options.getReportNo().GetValue(),
                     options.getRememberCheck().IsChecked(), options.getRememberCheck().IsEnabled()};
            row.player(options);
            options.click(wxID_OK);
        });
        // The titles pile up over the rows, so the dialog is counted relative to the number seen
        // before it.
        const std::size_t before = dialogTitles().size();
        // The call returns after the dialog has closed, so the checks can follow without
        // `waitForDialogs`.
        onGui([this] { return Dialogs::editOptions(&window()); });
        ASSERT_EQ(dialogTitles().size(), before + 1);
        EXPECT_EQ(shown.yes, row.yes);
        EXPECT_EQ(shown.no, row.no);
        EXPECT_EQ(shown.remember, row.remember);
        EXPECT_EQ(shown.rememberUsable, row.rememberUsable);
        EXPECT_EQ(options.isReportAllowed(), row.allowed);
        EXPECT_EQ(options.mustAskReport(), row.askAgain);
        // The test saves by itself, which turns the two flags in memory into the single value
        // compared with `saved`.
        ASSERT_TRUE(options.save());
        EXPECT_NE(readFile(root / "dravik.xml")
                      .find(std::string("<reportAllowed>") + row.saved + "</reportAllowed>"),
                  std::string::npos);
    }
}

// The certificates page is not blank: it shows the stored certificate, usable, and OK stores what the player
// gives there.
TEST_F(OptionsDialogTest, CertificatesPageShowsAndStoresTheCertificate) {
    writeFile(root / "client.p12", "certificate");
    writeFile(root / "other.p12", "certificate");
    Options::instance().setCertifLocation((root / "client.p12").string());
    Options::instance().setCertifPassword("old pass");
    struct Shown {
        // Starts as false so that a script that never ran fails the check instead of passing it.
        bool usable = false;
        std::string path, password;
    } shown;
    answerDialogs([&](wxDialog& dialog) {
        auto& options = static_cast<wxGUIOptions&>(dialog);
        // The page has to be turned first: `IsShownOnScreen` is false for controls on a notebook
        // page that is not the current one.
        options.getNotebook().SetSelection(2);
        shown = {options.getCertificatePicker().IsShownOnScreen() &&
                     options.getCertificatePicker().IsEnabled() &&
                     options.getCertificatePasswordField().IsShownOnScreen() &&
                     options.getCertificatePasswordField().IsEnabled(),
                 utf8(options.getCertificatePicker().GetPath()),
                 utf8(options.getCertificatePasswordField().GetValue())};
        options.getCertificatePicker().SetPath((root / "other.p12").string());
        options.getCertificatePasswordField().SetValue("new pass");
        options.click(wxID_OK);
    });
    onGui([this] { return Dialogs::editOptions(&window()); });
    EXPECT_TRUE(shown.usable);
    EXPECT_EQ(shown.path, (root / "client.p12").string());
    EXPECT_EQ(shown.password, "old pass");
    EXPECT_EQ(Options::instance().getCertifLocation(), (root / "other.p12").string());
    EXPECT_EQ(Options::instance().getCertifPassword(), "new pass");
}

// Text with a character other than a digit is refused as a whole and the former value stays; the
// digits are not picked out. "31a28" leaves the seeded 3128, and "80-" leaves 8081, where
// filtering would have given "80". An empty field is accepted and is stored as port 0.
TEST_F(OptionsDialogTest, PortFieldKeepsOnlyDigitsAndEmptyIsZero) {
    std::vector<std::string> seen;
    throughNetworkQuestion({EVT_CONTINUE}, [&seen](wxGUIOptions& dialog) {
        wxTextCtrl& port = dialog.getPortField();
        port.SetValue("31a28");
        seen.push_back(utf8(port.GetValue()));
        port.SetValue("8081");
        seen.push_back(utf8(port.GetValue()));
        // This step tells refusing from filtering, as the "31a28" step would end in "3128" either
        // way.
        port.SetValue("80-");
        seen.push_back(utf8(port.GetValue()));
        port.SetValue("");
        seen.push_back(utf8(port.GetValue()));
        dialog.click(wxID_OK);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"3128", "8081", "8081", ""}));
    EXPECT_EQ(Options::instance().getProxyPort(), 0);
}

// Apply writes to the store while the dialog stays open, and Cancel drops only what was typed
// after it. The answer is still the dismissal alone: neither `EVT_OPTIONS_CHANGED` nor the second
// follow-up is posted.
TEST_F(OptionsDialogTest, ApplyThenCancelKeepsTheAppliedValues) {
    std::vector<int> events = throughNetworkQuestion({EVT_CONTINUE, EVT_QUIT}, [](wxGUIOptions& dialog) {
        dialog.getHostField().SetValue("applied.example");
        dialog.click(wxID_APPLY);
        dialog.getHostField().SetValue("cancelled.example");
        dialog.click(wxID_CANCEL);
    });
    EXPECT_EQ(describe(events), describe({EVT_DIALOG_DISMISSED}));
    EXPECT_EQ(Options::instance().getProxyUrl(), "applied.example");
    EXPECT_FALSE(std::filesystem::exists(root / "dravik.xml"));
}

TEST_F(OptionsDialogTest, ProxyCheckBoxDisablesThePanel) {
    // Starts as true, the opposite of the expected value, so the check cannot pass unless the
    // script ran.
    bool panelEnabled = true;
    throughNetworkQuestion({EVT_CONTINUE}, [&panelEnabled](wxGUIOptions& dialog) {
        dialog.getProxyCheck().SetValue(false);
        // `SetValue` on a check box changes the tick without sending an event, so the toggle is
        // built and delivered by hand to reach the dialog's handler.
        wxCommandEvent toggle(wxEVT_CHECKBOX, dialog.getProxyCheck().GetId());
        toggle.SetEventObject(&dialog.getProxyCheck());
        dialog.getProxyCheck().GetEventHandler()->ProcessEvent(toggle);
        panelEnabled = dialog.getProxyPanel().IsEnabled();
        dialog.click(wxID_OK);
    });
    EXPECT_FALSE(panelEnabled);
    const Options& options = Options::instance();
    EXPECT_FALSE(options.isProxyEnabled());
    // Switching the proxy off keeps its settings; the disabled panel's values are still stored on
    // OK.
    EXPECT_EQ(options.getProxyUrl(), "proxy.example");
    EXPECT_EQ(options.getProxyType(), 2);
}

TEST_F(OptionsDialogTest, NetworkQuestionAnswers) {
    struct Row {
        std::string name;
        int answer;
        int button;
        std::vector<int> followUps;
        std::vector<int> posted;
    };
    // `button` has no effect in the "no" row, since no dialog opens there. With a single
    // follow-up, Yes then OK posts just the change, because the first follow-up belongs to the No
    // answer.
    const std::vector<Row> rows = {
        {"yes then OK, two follow-ups",
         wxYES,
         wxID_OK,
         {EVT_CONTINUE, EVT_QUIT},
         {EVT_OPTIONS_CHANGED, EVT_QUIT}},
        {"yes then OK, one follow-up", wxYES, wxID_OK, {EVT_CONTINUE}, {EVT_OPTIONS_CHANGED}},
        {"yes then Cancel", wxYES, wxID_CANCEL, {EVT_CONTINUE, EVT_QUIT}, {EVT_DIALOG_DISMISSED}},
        {"no", wxNO, wxID_OK, {EVT_CONTINUE, EVT_QUIT}, {EVT_CONTINUE}},
    };
    // `before` marks how many events earlier rows posted and `dialogs` how many dialogs they
    // opened. Both lists grow over the whole test, so neither may be reset per row.
    std::size_t before = 0;
    int dialogs = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        answerBoxes([&row](const ShownBox&) { return row.answer; });
        answerDialogs([&row](wxDialog& dialog) { static_cast<wxGUIOptions&>(dialog).click(row.button); });
        send(networkQuestion(row.followUps));
        if (row.answer == wxYES) {
            EXPECT_TRUE(waitForDialogs(++dialogs));
        }
        // A round trip through the GUI thread, needed above all for the "no" row, which has no
        // dialog to wait for before its event is read.
        onGui([] { return 0; });
        std::vector<int> all = posted();
        // Compares only this row's events. If the first row posted two, the second row starts at
        // index 2.
        EXPECT_EQ(describe(std::vector<int>(all.begin() + static_cast<long>(before), all.end())),
                  describe(row.posted));
        before = all.size();
    }
}

TEST_F(OptionsDialogTest, OptionsButtonPostsTheChangeOnOK) {
    answerDialogs([](wxDialog& dialog) { static_cast<wxGUIOptions&>(dialog).click(wxID_OK); });
    onGui([this] {
        // The buttons are looked for among the children of the window's first child, by their
        // English label, so moving them into another panel or renaming the button means no click
        // and a failed wait below.
        for (wxWindow* child : window().GetChildren().front()->GetChildren()) {
            auto* button = dynamic_cast<wxButton*>(child);
            if (button != nullptr && button->GetLabel() == "Options...") {
                wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                click.SetEventObject(button);
                button->GetEventHandler()->ProcessEvent(click);
            }
        }
        return 0;
    });
    EXPECT_TRUE(waitForDialogs(1));
    // Opened from the button there is no network question and so no follow-up, which leaves the
    // change as the sole event.
    EXPECT_EQ(posted(), std::vector<int>{EVT_OPTIONS_CHANGED});
    EXPECT_EQ(dialogTitles(), std::vector<std::string>{"Kelto - update options"});
}

// The proxy's address and sign-in fields start in one column, though they sit in two groups.
TEST_F(OptionsDialogTest, ProxyAndSignInFieldsLineUp) {
    // `Show` leaves the dialog modeless, so no script is needed and the test can look at it from
    // outside. The test then has to destroy it.
    wxGUIOptions* dialog = onGui([this] {
        auto* shown = new wxGUIOptions(&window());
        shown->Show();
        return shown;
    });
    // Positions mean nothing until the toolkit has given the fields their size, and a width above
    // 1 is taken as the sign that it has.
    ASSERT_TRUE(eventually([dialog] { return dialog->getHostField().GetScreenRect().GetWidth() > 1; }));
    auto lefts = onGui([dialog] {
        std::vector<int> result;
        // Screen positions are used because the fields sit in two groups, where positions relative
        // to a parent could not be compared.
        for (wxTextCtrl* field : {&dialog->getHostField(), &dialog->getPortField(), &dialog->getLoginField(),
                                  &dialog->getPasswordField()})
            result.push_back(field->GetScreenPosition().x);
        // Comes after the loop, since the fields go away with the dialog.
        dialog->Destroy();
        return result;
    });
    EXPECT_EQ(lefts, std::vector<int>(4, lefts[0]));
}

// What the toolkit writes on the standard error stream while this lives.
class ErrorStreamCapture {
public:
    // Redirects file descriptor 2 itself, so text from C code inside the toolkit is caught too.
    // The flush first sends text already buffered to the old target, keeping it out of the file.
    explicit ErrorStreamCapture(std::filesystem::path file) : file(std::move(file)) {
        std::fflush(stderr);
        saved = ::dup(2);
        // `this->file` is needed, as the plain name means the parameter, which has already been
        // moved from.
        int fd = ::open(this->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~ErrorStreamCapture() { restore(); }
    // Ends the capture before reading: whatever is written after this call goes to the original
    // stream.
    std::string text() {
        restore();
        return readFile(file);
    }

private:
    // May run twice, once from `text()` and once from the destructor. Setting `saved` to -1 makes
    // the second run do nothing, so the descriptor is not closed again.
    void restore() {
        if (saved < 0)
            return;
        // Pushes buffered text into the file while descriptor 2 still points to it.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
    }
    std::filesystem::path file;
    int saved = -1;
};

// Built, shown and turned page by page, the dialog lays out without a toolkit warning (a group laid out at
// a default size used to get a negative height).
TEST_F(OptionsDialogTest, ShowsEveryPageWithoutToolkitWarnings) {
    std::string warnings;
    {
        // Opened before the dialog is built, so warnings from its construction count too. The
        // inner block restores the stream even when an `ASSERT` leaves the test early.
        ErrorStreamCapture capture(root / "stderr.txt");
        wxGUIOptions* dialog = onGui([this] {
            auto* shown = new wxGUIOptions(&window());
            shown->Show();
            return shown;
        });
        for (std::size_t page = 0; page < 4; ++page) {
            onGui([dialog, page] {
                dialog->getNotebook().SetSelection(page);
                return 0;
            });
            // Let the toolkit lay the page out and draw it.
            ASSERT_TRUE(
                eventually([dialog, page] { return dialog->getNotebook().GetSelection() == int(page); }));
            // Handles the pending layout and paint events before the next page is chosen. The
            // argument `true` makes a nested call return quietly instead of raising an assertion.
            onGui([] {
                wxTheApp->Yield(true);
                return 0;
            });
        }
        onGui([dialog] { return dialog->Destroy(); });
        warnings = capture.text();
    }
    // GTK starts its messages with its log domain, as in "Gtk-WARNING". Other text on the stream
    // does not fail the test, but is printed when it does fail.
    EXPECT_EQ(warnings.find("Gtk-"), std::string::npos) << warnings;
}

} // namespace Dravik::Test
