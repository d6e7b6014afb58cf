// The three questions Core asks through the GUI: the game folder, the client certificate and the hardware
// statistics. Each is shown for real, answered the way a player would, and checked for what reaches Core,
// the options and their file, and the log.
#include "ui/GuiFixture.h"

#include "core/Localise.h"
#include "core/Options.h"
#include "support/TestUICore.h"
#include "ui/DialogDriver.h"
#include "ui/wx/wxDialogs.h"
#include "ui/wx/wxGUIAcceptReport.h"
#include "ui/wx/wxGUIGetCertificate.h"
#include "ui/wx/wxGUIPath.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace Dravik::Test {

namespace {

namespace fs = std::filesystem;

// The text of the options file's element, or nothing when the file or the element is missing.
std::optional<std::string> fileValue(const fs::path& file, const std::string& element) {
    // A missing element gives `nullopt` and an element with nothing in it gives an empty string,
    // so callers can tell "not saved" from "saved as empty". A self-closed element does not match
    // the opening tag and counts as missing.
    if (!fs::exists(file))
        return std::nullopt;
    std::string content = readFile(file);
    std::string open = "<" + element + ">";
    std::size_t start = content.find(open);
    if (start == std::string::npos)
        return std::nullopt;
    start += open.size();
    // Reads up to the next '<': "<reportAllowed>2</reportAllowed>" gives "2". Escaped characters
    // are returned as they stand in the file.
    return content.substr(start, content.find('<', start) - start);
}

// A wrapped label as one line.
std::string unwrapped(const wxString& label) {
    std::string text = utf8(label);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Where a log line holding `message` starts, written from `source`; npos when there is none.
std::size_t logLine(const std::string& log, const std::string& source, const std::string& message) {
    // The same words may occur in a line of another level or source, so the search goes on to the
    // next occurrence until a line fits.
    for (std::size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + 1)) {
        std::size_t start = log.rfind('\n', at);
        // The first line of the log has no line break before it and starts at 0.
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = log.substr(start, log.find('\n', at) - start);
        // `rfind` with position 0 tests whether the line begins with "DEBUG". The source must
        // follow an opening bracket and be followed by a colon, so a path that merely ends alike
        // does not match.
        if (line.rfind("DEBUG", 0) == 0 && line.find("(" + source + ":") != std::string::npos)
            return start;
    }
    return std::string::npos;
}

// Common ground for the three question suites: a store whose file lies in the sandbox, and `ask`,
// which handles the sending, the type check and the waiting.
class QuestionDialogs : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // A skip or fatal failure in the base `SetUp` returns only from that function, so it has
        // to be checked here before the sandbox is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        options().setFilePath(root / "dravik.xml");
    }
    static Options& options() { return Options::instance(); }
    fs::path optionsFile() const { return root / "dravik.xml"; }

    // Sends the question and answers its dialog with `script`; returns once the dialog is gone. `parent`
    // receives the window the dialog belonged to.
    template <typename Dialog>
    void ask(int question, std::function<void(Dialog&)> script, wxWindow** parent = nullptr) {
        // `script` is copied into the installed answer. `parent` is a plain pointer to the
        // caller's variable, which must live until the dialog has been answered.
        answerDialogs([script, parent](wxDialog& shown) {
            auto* dialog = dynamic_cast<Dialog*>(&shown);
            if (dialog == nullptr) {
                ADD_FAILURE() << "another dialog was shown: " << utf8(shown.GetTitle());
                // Closes the unexpected dialog, so that the test reports a failure instead of
                // waiting on a modal window nobody answers.
                shown.EndModal(wxID_CANCEL);
                return;
            }
            if (parent != nullptr)
                *parent = dialog->GetParent();
            script(*dialog);
        });
        send(question);
        // `ASSERT_TRUE` leaves only `ask`, not the test that called it. Callers carry on with
        // their start values, which are chosen to fail the later checks.
        ASSERT_TRUE(waitForDialogs(1)) << "the dialog was not shown";
    }
};

// Statistics question: each answer, the store, the file, the event and the log lines.
struct ReportCase {
    std::string name;
    bool tickRemember;
    // wxID_YES, wxID_NO, or 0 for the close box.
    int button;
    // `allowed` and `askAgain` are the flags in memory, `fileValue` the single value they are
    // saved as. A yes that is not remembered is true in memory but is written as "2", so the file
    // does not keep the yes.
    bool allowed;
    bool askAgain;
    std::string fileValue;
    // Empty for the close box, which must log no button click at all.
    std::string clickLine;
};

// The ticked and clear rows for the close box expect the same result, which shows that the tick is
// ignored there.
const std::vector<ReportCase> reportCases = {
    {"YesRemembered", true, wxID_YES, true, false, "1", "clic sur le bouton OUI"},
    {"YesAskAgain", false, wxID_YES, true, true, "2", "clic sur le bouton OUI"},
    {"NoAskAgain", false, wxID_NO, false, true, "2", "clic sur le bouton NON"},
    {"NoRemembered", true, wxID_NO, false, false, "0", "clic sur le bouton NON"},
    // The close box is a No for this time, whatever the box says.
    {"CloseBoxTicked", true, 0, false, true, "2", ""},
    {"CloseBoxClear", false, 0, false, true, "2", ""},
};

// GoogleTest finds this function through the argument's namespace and prints the row's name
// instead of its raw bytes.
void PrintTo(const ReportCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

class ReportQuestion : public QuestionDialogs, public ::testing::WithParamInterface<ReportCase> {};

// Runs one row from question to log: the dialog is answered inside `ask`, then the store, the
// file, the single posted event and the order of the log lines are compared with the row.
TEST_P(ReportQuestion, StoresSavesAndAnswersOnce) {
    const ReportCase& row = GetParam();
    // The opposite of the expected answer, so that every value has to change.
    options().setReportAllowed(!row.allowed);
    options().setReportAskAgain(!row.askAgain);
    // With no file beforehand, a file found later can only have been written while this question
    // was answered.
    ASSERT_FALSE(fs::exists(optionsFile()));
    std::string question;
    // Starts as true so that `EXPECT_FALSE` below fails if the script did not run.
    bool startedTicked = true;
    wxWindow* parent = nullptr;
    ask<wxGUIAcceptReport>(
        EVT_UI_ASK_REPORT_CONSENT,
        [&](wxGUIAcceptReport& dialog) {
            question = unwrapped(dialog.getQuestion());
            startedTicked = dialog.getRememberBox().GetValue();
            // A click toggles the box, so it ticks it only because the box starts clear, which
            // `startedTicked` checks.
            if (row.tickRemember)
                click(dialog.getRememberBox());
            if (row.button == 0)
                clickCloseBox(dialog);
            else
                click(*dialog.FindWindow(row.button));
        },
        &parent);

    EXPECT_EQ(question, "Do you agree to send your hardware statistics to Orvane?");
    EXPECT_FALSE(startedTicked);
    // The addresses are compared, which proves that the dialog was opened on the main window and
    // not without a parent.
    EXPECT_EQ(parent, onGui([this] { return static_cast<wxWindow*>(&window()); }));
    EXPECT_EQ(options().isReportAllowed(), row.allowed);
    EXPECT_EQ(options().mustAskReport(), row.askAgain);
    EXPECT_EQ(fileValue(optionsFile(), "reportAllowed"), row.fileValue) << "the answer is saved at once";
    // Comparing the whole list also rules out a second answer, for example one from the button and
    // another from the closing.
    EXPECT_EQ(describe(posted()), describe({EVT_REPORT_CONSENT_ANSWERED}));

    const std::string log = logText();
    const std::string source = "src/ui/wx/wxGUIAcceptReport.cpp";
    // Expected for every row, including the close box, since it reports the leaving and not the
    // click.
    std::size_t leaving = logLine(log, source, "Sortie de la popup des rapports");
    ASSERT_NE(leaving, std::string::npos) << log;
    if (row.clickLine.empty()) {
        EXPECT_EQ(log.find("clic sur le bouton"), std::string::npos);
    } else {
        std::size_t clicked = logLine(log, source, row.clickLine);
        ASSERT_NE(clicked, std::string::npos) << log;
        // `logLine` returns positions in the same text, so a smaller one means an earlier line.
        EXPECT_LT(clicked, leaving) << "the click is logged before the dialog goes";
    }
}

// Rows are named in the test list by `name`, so names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ReportQuestion, ::testing::ValuesIn(reportCases),
                         [](const auto& info) { return info.param.name; });

// The language is set before the question is sent, as the dialog is built with the texts of the
// language current at that moment. The labels are read before the click that closes it.
TEST_F(QuestionDialogs, ReportQuestionSpeaksThePlayersLanguage) {
    onGui([] {
        setLanguageIndex(1);
        return 0;
    });
    std::vector<std::string> labels;
    ask<wxGUIAcceptReport>(EVT_UI_ASK_REPORT_CONSENT, [&](wxGUIAcceptReport& dialog) {
        labels = {utf8(dialog.GetTitle()), unwrapped(dialog.getQuestion()),
                  utf8(dialog.getRememberBox().GetLabel()), utf8(dialog.FindWindow(wxID_YES)->GetLabel()),
                  utf8(dialog.FindWindow(wxID_NO)->GetLabel())};
        click(*dialog.FindWindow(wxID_NO));
    });
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Statistiques matérielles",
                                        "Acceptez-vous d'envoyer vos statistiques matérielles à Orvane ?",
                                        "Se souvenir de ma réponse", "Oui", "Non"}));
}

// Game folder question: what OK hands to Core, and that nothing else answers anything but a dismissal.
struct FolderCase {
    // In the rows that dismiss the dialog a folder is picked as well, to prove that the choice is
    // dropped and not handed on.
    std::string name;
    // Relative to the sandbox; empty keeps what the dialog shows.
    std::string chosen;
    // wxID_OK, wxID_CANCEL, or 0 for the close box.
    int button;
    std::vector<int> posted;
};

const std::vector<FolderCase> folderCases = {
    {"OKWithTheDefault", "", wxID_OK, {EVT_GAME_FOLDER_CHOSEN}},
    {"OKWithAChosenFolder", "games/Kelto", wxID_OK, {EVT_GAME_FOLDER_CHOSEN}},
    {"Cancel", "games/Kelto", wxID_CANCEL, {EVT_DIALOG_DISMISSED}},
    {"CloseBox", "games/Kelto", 0, {EVT_DIALOG_DISMISSED}},
};

void PrintTo(const FolderCase& row, std::ostream* out) {
    *out << row.name;
}

class FolderQuestion : public QuestionDialogs, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderQuestion, AnswersCore) {
    const FolderCase& row = GetParam();
    // The test is about a default folder that does not exist; on a machine that has it, the check
    // below would prove nothing.
    ASSERT_FALSE(fs::exists(Dialogs::defaultGameFolder)) << "the default must be missing for this test";
    fs::create_directories(root / "games/Kelto");
    std::string shownAtStart;
    ask<wxGUIPath>(EVT_UI_ASK_GAME_FOLDER, [&](wxGUIPath& dialog) {
        // Has to be read before the script picks another folder.
        shownAtStart = utf8(dialog.getFolderPicker().GetPath());
        if (!row.chosen.empty())
            dialog.getFolderPicker().SetPath(wxString::FromUTF8((root / row.chosen).string()));
        if (row.button == 0)
            clickCloseBox(dialog);
        else
            click(*dialog.FindWindow(row.button));
    });
    // A default that does not exist is still shown, and handed on unchanged.
    EXPECT_EQ(shownAtStart, Dialogs::defaultGameFolder);
    EXPECT_EQ(describe(posted()), describe(row.posted));
    // Empty in the rows that dismiss the dialog. The comparison of `posted()` above already fails
    // if an expected answer is missing, so skipping the text check here hides nothing.
    auto chosen = core.eventsOf<EventText>(EVT_GAME_FOLDER_CHOSEN);
    if (!chosen.empty()) {
        EXPECT_EQ(chosen[0]->text,
                  row.chosen.empty() ? Dialogs::defaultGameFolder : (root / row.chosen).string());
    }
    EXPECT_FALSE(fs::exists(optionsFile())) << "the folder is Core's to keep";
}

INSTANTIATE_TEST_SUITE_P(Table, FolderQuestion, ::testing::ValuesIn(folderCases),
                         [](const auto& info) { return info.param.name; });

// Follows `setPath` through three states: the default at first, then an existing folder, then a
// missing one that is ignored, so "elsewhere" appears twice in the expected list. The default is
// shown without that test of existence.
TEST_F(QuestionDialogs, FolderQuestionShowsOnlyExistingFolders) {
    fs::create_directories(root / "elsewhere");
    auto shown = onGui([this] {
        // The dialog is never run, and it lives and dies within this call on the GUI thread. Only
        // strings are handed out, so nothing refers to it afterwards.
        wxGUIPath dialog(nullptr, &core);
        std::vector<std::string> paths{utf8(dialog.getFolderPicker().GetPath())};
        dialog.setPath((root / "elsewhere").string());
        paths.push_back(utf8(dialog.getFolderPicker().GetPath()));
        dialog.setPath((root / "missing").string());
        paths.push_back(utf8(dialog.getFolderPicker().GetPath()));
        paths.push_back(utf8(dialog.GetTitle()));
        paths.push_back(unwrapped(dialog.getExplanation()));
        return paths;
    });
    EXPECT_EQ(shown, (std::vector<std::string>{
                         Dialogs::defaultGameFolder, (root / "elsewhere").string(),
                         (root / "elsewhere").string(), "Select Kelto installation folder",
                         "This software needs to know the current Kelto installation directory to run "
                         "successfully."}));
    EXPECT_EQ(posted(), std::vector<int>{}) << "building the dialog answers nothing";
}

// A launcher without "games.xml" asks with its own folder first (a new player's launcher is where the game
// goes) and says that an empty folder gets the game installed; the question fits its content and grows
// wider for a long path, never smaller than its content.
TEST_F(QuestionDialogs, FolderQuestionStartsInTheLaunchersOwnFolder) {
    const fs::path own = root / "Jeux" / "Kelto";
    fs::create_directories(own);
    ErrorContainer missing(3, 6, 1);
    // The error carries the path of the file that was not found, and the dialog proposes the
    // folder containing that file.
    missing.message = (own / "games.xml").string();
    struct Seen {
        std::string path;
        std::string note;
        bool buttonsInside = false;
        bool growsWider = false;
        bool keepsItsHeight = false;
    } seen;
    // Installed directly instead of through `ask`, which sends a bare event type and could not
    // carry the error.
    answerDialogs([&seen](wxDialog& shown) {
        auto& dialog = dynamic_cast<wxGUIPath&>(shown);
        seen.path = utf8(dialog.getFolderPicker().GetPath());
        seen.note = unwrapped(dialog.getInstallNote());
        // `GetRect` is relative to the button's parent, as the client rectangle is to the dialog,
        // so the two can be compared. `Contains` wants the whole button inside, not just a part.
        const wxRect inside = dialog.GetClientRect();
        seen.buttonsInside = true;
        for (int id : {wxID_OK, wxID_CANCEL}) {
            wxWindow* button = dialog.FindWindow(id);
            seen.buttonsInside =
                seen.buttonsInside && button != nullptr && inside.Contains(button->GetRect());
        }
        const wxSize before = dialog.GetSize();
        // Asks for 200 more in both directions: the width must follow in full and the height must
        // stay as it was.
        dialog.SetSize(before.GetWidth() + 200, before.GetHeight() + 200);
        seen.growsWider = dialog.GetSize().GetWidth() == before.GetWidth() + 200;
        seen.keepsItsHeight = dialog.GetSize().GetHeight() == before.GetHeight();
        // From the widened size, asks for 100 less than the first width. The dialog must stop at
        // that first width, which is therefore its minimum: starting at 500 it would go to 700 and
        // back to 500, not to 400.
        dialog.SetSize(before.GetWidth() - 100, before.GetHeight());
        seen.growsWider = seen.growsWider && dialog.GetSize().GetWidth() == before.GetWidth();
        // Comes last, because the click ends the dialog and the measurements need it on screen.
        click(*dialog.FindWindow(wxID_OK));
    });
    send(makeEvent<EventError>(EVT_UI_ASK_GAME_FOLDER, missing));
    ASSERT_TRUE(waitForDialogs(1));
    EXPECT_EQ(seen.path, own.string());
    EXPECT_EQ(seen.note,
              "If Kelto is not installed yet, choose an empty folder: Kelto will be installed there.");
    EXPECT_TRUE(seen.buttonsInside);
    EXPECT_TRUE(seen.growsWider) << "wider on demand, never narrower than its content";
    EXPECT_TRUE(seen.keepsItsHeight);
    auto chosen = core.eventsOf<EventText>(EVT_GAME_FOLDER_CHOSEN);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0]->text, own.string());
}

// Certificate question: OK stores and saves what the fields hold; every other way out only answers.
struct CertificateCase {
    // `file` is relative to the sandbox, and empty leaves the picker alone. `stored` says whether
    // the fields are expected to replace the old values.
    std::string name;
    std::string file;
    std::string password;
    // wxID_OK, wxID_CANCEL, or 0 for the close box.
    int button;
    bool stored;
};

// OK with empty fields counts as an answer too: it replaces the stored location and password with
// empty ones.
const std::vector<CertificateCase> certificateCases = {
    {"OK", "me.p12", "s3cret pass", wxID_OK, true},
    {"OKWithEmptyFields", "", "", wxID_OK, true},
    {"Cancel", "me.p12", "s3cret pass", wxID_CANCEL, false},
    {"CloseBox", "me.p12", "s3cret pass", 0, false},
};

void PrintTo(const CertificateCase& row, std::ostream* out) {
    *out << row.name;
}

class CertificateQuestion : public QuestionDialogs, public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(CertificateQuestion, StoresOnlyOnOKAndAnswersOnce) {
    const CertificateCase& row = GetParam();
    writeFile(root / "me.p12", "not really a certificate");
    // Old values serve two checks: the dialog must not show them when it opens, and they must
    // survive a Cancel or the close box.
    options().setCertifLocation("/old/place.p12");
    options().setCertifPassword("old password");
    // Both fields are expected to be empty at first, so the start value is a text that cannot be
    // mistaken for that if the script did not run.
    std::pair<std::string, std::string> shownAtStart{"unset", "unset"};
    bool hidden = false;
    ask<wxGUIGetCertificate>(EVT_UI_ASK_CERTIFICATE, [&](wxGUIGetCertificate& dialog) {
        shownAtStart = {utf8(dialog.getCertificatePicker().GetPath()),
                        utf8(dialog.getPasswordField().GetValue())};
        hidden = dialog.getPasswordField().HasFlag(wxTE_PASSWORD);
        if (!row.file.empty())
            dialog.getCertificatePicker().SetPath(wxString::FromUTF8((root / row.file).string()));
        dialog.getPasswordField().SetValue(wxString::FromUTF8(row.password));
        if (row.button == 0)
            clickCloseBox(dialog);
        else
            click(*dialog.FindWindow(row.button));
    });
    EXPECT_EQ(shownAtStart, std::make_pair(std::string(), std::string()))
        << "the stored certificate is not shown";
    EXPECT_TRUE(hidden) << "the password is typed into a hidden field";
    // The event is the same for every way out and does not tell whether a certificate was stored;
    // that is visible only in the store and the file.
    EXPECT_EQ(describe(posted()), describe({EVT_CERTIFICATE_DIALOG_DONE}));
    if (row.stored) {
        const std::string file = row.file.empty() ? "" : (root / row.file).string();
        EXPECT_EQ(options().getCertifLocation(), file);
        EXPECT_EQ(options().getCertifPassword(), row.password);
        ASSERT_TRUE(fs::exists(optionsFile())) << "the certificate is saved at once";
        // An empty element reads as empty: the file holds the location as stored.
        EXPECT_EQ(fileValue(optionsFile(), "certif-location").value_or(""), file);
        // The file holds the password in scrambled form, so it is turned back before it is
        // compared.
        EXPECT_EQ(Options::unscramblePassword(fileValue(optionsFile(), "certif-password").value_or("")),
                  row.password);
    } else {
        EXPECT_EQ(options().getCertifLocation(), "/old/place.p12");
        EXPECT_EQ(options().getCertifPassword(), "old password");
        EXPECT_FALSE(fs::exists(optionsFile()));
    }
    // An empty password is left out, because searching for an empty string succeeds at once and
    // the check would fail for no reason.
    if (fs::exists(optionsFile()) && !row.password.empty()) {
        EXPECT_EQ(readFile(optionsFile()).find(row.password), std::string::npos) << "kept scrambled";
    }
    // Searches for the beginning of the password the rows type, so a shortened copy in the log
    // would be found as well.
    EXPECT_EQ(logText().find("s3cret"), std::string::npos) << "a password never reaches the log";
}

INSTANTIATE_TEST_SUITE_P(Table, CertificateQuestion, ::testing::ValuesIn(certificateCases),
                         [](const auto& info) { return info.param.name; });

} // namespace Dravik::Test
