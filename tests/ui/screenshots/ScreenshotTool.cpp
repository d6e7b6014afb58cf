// Renders the launcher's window in its states and saves each as a PNG, for a person to look at.
//   dravik_screenshots OUTPUT_FOLDER LANGUAGE_SUFFIX [current]
// With "current", only the everyday start: the game is current and Play waits (the window keeps its
// up-to-date state once shown, so that start has a run of its own).
// Runs under an X server (scripts/screenshots.sh starts one); the system language comes from LC_ALL.
// The test thread plays Core: it sends the window the events Core sends during a run.
#include "core/Localise.h"
#include "core/OrvaneRssItem.h"
#include "support/EventRecorder.h"
#include "ui/wx/wxGUIAcceptReport.h"
#include "ui/wx/wxGUIGetCertificate.h"
#include "ui/wx/wxGUIMain.h"
#include "ui/wx/wxGUIMessageBox.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxGUIPath.h"
#include "ui/wx/wxPrompter.h"
#include "ui/wx/wxTexts.h"
#include "ui/wx/wxUICore.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <boost/format.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <thread>

using namespace Dravik;

namespace {

// Set once in main before the first picture and only read after that. A slash and the file name
// are added to it, so it is given without a slash at its end.
std::string outputFolder;
// How long the check runs before the window says it waits for the server.
constexpr int waitingNoticeMs = 1500;
// Ends each file name, so runs in several languages can share one folder: with "fr", the state
// "3-installing-pulse" is saved as "3-installing-pulse-fr.png".
std::string suffix;
// Null until the GUI has announced itself. main fills it from the EVT_UI_STARTED event before the
// first send, which uses it without a check.
UICore* ui = nullptr;

// Runs work on the GUI thread and blocks until it is done, which is why callers may capture their
// own locals by reference. The promise sits behind a shared pointer because CallAfter copies the
// functor it queues and a promise cannot be copied. Calling this from the GUI thread would wait
// for ever: the queued work could not start.
template <typename F> void onGui(F work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    wxTheApp->CallAfter([work, done] {
        work();
        done->set_value();
    });
    finished.wait();
}

// To be called inside onGui work, as the callers here do, since toolkit windows belong to the GUI
// thread. The cast holds because the running application object is the wxUICore that startUIThread
// brings up.
wxGUIMain& window() {
    return *static_cast<wxUICore&>(*wxTheApp).getMainWindow();
}

void send(EventPtr event) {
    ui->postEvent(std::move(event));
}
// For events that carry nothing but their type; those with a payload are built with makeEvent and
// go to the overload above.
void send(int type) {
    send(makeEvent(type));
}

// Lets the GUI thread paint, then grabs the window's part of the screen.
void shoot(const std::string& state) {
    // The rectangle is read on the GUI thread and used here once onGui has returned. It is in
    // screen coordinates, which the crop of the root window needs.
    wxRect rect;
    onGui([&rect] { rect = window().GetScreenRect(); });
    // The picture is taken from the screen, not from the window object, so whatever is not painted
    // yet would be missing from it. The pause also counts in the timings of the callers: each
    // picture comes at least 700 ms after the event before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::string file = outputFolder + "/" + state + "-" + suffix + ".png";
    // The crop is written as width x height + left + top: a window of 600 by 400 at 100, 50 gives
    // "600x400+100+50". +repage drops that offset, so the PNG is only as large as the window.
    // Whatever lies over the window on the screen is in the picture too.
    std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                          std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                          std::to_string(rect.y) + " +repage '" + file + "'";
    // A failed grab is reported and the run goes on to the next state; the exit status does not
    // tell of it.
    if (std::system(command.c_str()) != 0)
        std::cerr << "could not grab " << file << "\n";
    else
        std::cout << file << "\n";
}

// Builds one entry as the feed would give it. The description is passed on undecoded, entities
// such as &amp; included, and the number makes the link of each entry its own.
OrvaneRssItem item(const std::string& title, const std::string& category, const std::string& date,
                   const std::string& description, int number) {
    OrvaneRssItem news;
    news.setTitle(title);
    news.setCategory(category);
    news.setPubDate(date);
    news.setDescription(description);
    news.setLink("http://127.0.0.1:8741/fr/mmorpg/news/" + std::to_string(number));
    return news;
}

} // namespace

// The waits of the update check and the ends of an update, each in a window of its own run (the stopped
// state keeps its words until the next check).
int waysForward() {
    // The order matters: the notice for a slow server can only appear while a check is open, so
    // the check starts first and is answered only after both of its pictures.
    send(EVT_UI_CHECKING_UPDATES);
    // Taken about 700 ms into the check, below the 1500 ms of the notice, so the plain words of
    // the check are still up.
    shoot("14-checking");
    // The check goes on unanswered until the window says it waits for the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(waitingNoticeMs));
    // At least 700 + 1500 = 2200 ms have passed since the check began, so the notice is due before
    // this picture.
    shoot("15-waiting-for-server");
    send(EVT_UI_CHECK_ANSWERED);
    // One way an update can end: the name of its picture and the three values that
    // EVT_UI_UPDATE_STOPPED carries.
    struct Stop {
        const char* state;
        UpdateStop reason;
        ErrorContainer error;
        bool playable;
    };
    // The messages differ in kind and length on purpose of the layout: two addresses, a sentence
    // and a path on the player's disk.
    ErrorContainer unreachable(3, 1, 1);
    unreachable.message = "http://127.0.0.1:8741/games/kelto/updater/windows/kelto_1.2.xml";
    ErrorContainer refused(3, 9, 1);
    refused.message = "the signature does not match the document";
    ErrorContainer missing(2, 2, 1);
    missing.message = "http://127.0.0.1:8741/games/kelto/updater/windows/files/kelto_1.2_patch.7z";
    ErrorContainer denied(3, 6, 0);
    denied.message = "/home/player/Kelto/data/world.dat";
    // The stops follow each other in the same window with no new check between them, so each has
    // to replace the words of the one before. The last is the only one sent as not playable.
    for (const Stop& stop : {Stop{"16-stopped-unreachable", UpdateStop::ServerUnreachable, unreachable, true},
                             Stop{"17-stopped-refused", UpdateStop::ConfigRefused, refused, true},
                             Stop{"18-stopped-archive-missing", UpdateStop::ArchiveMissing, missing, true},
                             Stop{"19-stopped-not-whole", UpdateStop::InstallStopped, denied, false}}) {
        send(makeEvent<EventUpdateStopped>(EVT_UI_UPDATE_STOPPED, stop.reason, stop.error, stop.playable));
        shoot(stop.state);
    }
    // Only asks for the end. main waits for EVT_UI_ENDED after this returns and takes the exit
    // status from that wait, not from the value returned here.
    ui->requestClose();
    return 0;
}

// Ends with 2 on wrong arguments, 1 when the GUI does not start or does not end, and 0 otherwise.
// The "ways" and "current" modes each return early, after their own pictures; without a mode the
// whole sequence below runs.
int main(int argc, char** argv) {
    // Stays empty unless a third argument is given. An empty third argument is refused below, as
    // it is neither of the two known modes.
    const std::string mode = argc == 4 ? argv[3] : "";
    if (argc != 3 && !(argc == 4 && (mode == "current" || mode == "ways"))) {
        std::cerr << "usage: dravik_screenshots OUTPUT_FOLDER LANGUAGE_SUFFIX [current|ways]\n";
        return 2;
    }
    const bool currentOnly = mode == "current";
    outputFolder = argv[1];
    suffix = argv[2];

    // Stands in for Core and records what the GUI posts. The settings hold its address, so it has
    // to outlive the GUI: the normal ways out of main wait for EVT_UI_ENDED first.
    Test::EventRecorder core;
    UISettings settings;
    settings.core = &core;
    settings.closingPauseMs = 0;
    // The same constant that waysForward sleeps for, so the window and the tool agree on when the
    // notice is due.
    settings.waitingNoticeMs = waitingNoticeMs;
    // The settings and the process ender are put in place before the GUI thread starts and can
    // read them.
    setUISettings(settings);
    // Does nothing, so a request to end the process leaves the tool running.
    Prompter::setProcessEnder([](int) {});

    LaunchParameters parameters;
    parameters.argumentCount = argc;
    parameters.argumentVector = argv;
    startUIThread(parameters);
    if (!core.waitFor(EVT_UI_STARTED)) {
        std::cerr << "the GUI did not start\n";
        return 1;
    }
    // waitFor has just succeeded, so there is at least one such event and front() is valid.
    ui = core.eventsOf<EventUIStarted>(EVT_UI_STARTED).front()->ui;

    send(EVT_UI_SHOW_WINDOW);
    if (mode == "ways") {
        waysForward();
        return core.waitFor(EVT_UI_ENDED) ? 0 : 1;
    }
    send(EVT_UI_STATUS_READING_NEWS);
    if (currentOnly) {
        send(makeEvent<EventNews>(EVT_UI_NEWS, std::vector<OrvaneRssItem>{item(
                                                   "Kelto 1.2 is out", "Kelto",
                                                   "Thu, 05 Mar 2009 10:00:00 +0100", "New textures.", 12)}));
        send(EVT_UI_NO_UPDATE);
        shoot("0-current");
        // What a launcher built without the publisher's keys adds to the same window.
        send(EVT_UI_UPDATES_NOT_VERIFIED);
        // The same window as in "0-current" with the notice added, so that picture had to be taken
        // before the event was sent.
        shoot("0-current-unverified");
        ui->requestClose();
        return core.waitFor(EVT_UI_ENDED) ? 0 : 1;
    }
    shoot("1-starting");

    send(EVT_UI_DISABLE_PLAY);
    send(EVT_UI_STATUS_UPDATING_GAME);
    // Two archives of 50 and 30 MiB. The first size is also the total in the progress events
    // below: 19398656 of 52428800 bytes is 37 %, and at 1843200 bytes per second the rest takes
    // about 18 seconds.
    send(makeEvent<EventUpdatePlan>(EVT_UI_UPDATE_PLAN, std::vector<std::int64_t>{52428800, 31457280}));
    send(makeEvent<EventText>(EVT_UI_DOWNLOADING_FILE, "kelto_1.0-1.1.7z"));
    send(makeEvent<EventTemplate<double>>(EVT_UI_DOWNLOAD_SPEED, 1843200.0));
    send(makeEvent<EventRatio>(EVT_UI_DOWNLOAD_PROGRESS, 19398656.0, 52428800.0));
    shoot("2-downloading");

    // The download is full and the archive is being checked, but no install progress has been sent
    // yet: that is the state of this picture.
    send(makeEvent<EventRatio>(EVT_UI_DOWNLOAD_PROGRESS, 52428800.0, 52428800.0));
    send(makeEvent<EventText>(EVT_UI_CHECKING_FILE, "kelto_1.0-1.1.7z"));
    shoot("3-installing-pulse");

    send(makeEvent<EventText>(EVT_UI_INSTALLING_FILE, "kelto_1.0-1.1.7z"));
    send(makeEvent<EventRatio>(EVT_UI_INSTALL_PROGRESS, 4.0, 4.0));
    send(makeEvent<EventText>(EVT_UI_PATCH_NOTE_URL, "http://127.0.0.1:8741/fr/mmorpg/news/"));
    send(EVT_UI_STATUS_UPDATE_COMPLETE);
    send(EVT_UI_READY_TO_PLAY);
    send(EVT_UI_START_COUNTDOWN);
    // With the 700 ms that shoot adds, the picture shows the countdown about two seconds after its
    // start.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    shoot("4-up-to-date-countdown");

    // Entries with accents, an entity and several categories, and one more than the view shows:
    // seeing the sixth in the picture means the limit is broken.
    std::vector<OrvaneRssItem> items = {
        item("Mise à jour 1.1 : l'arène d'hiver est ouverte", "Kelto", "Thu, 05 Mar 2009 10:00:00 +0100",
             "Nouvelles cartes &amp; nouveaux défis pour les équipes de l'arène.", 1),
        item("Kelto Arena: season two begins", "Kelto Arena", "Tue, 03 Mar 2009 18:30:00 +0100",
             "Ranked matches reopen with new rewards and a fresh ladder.", 2),
        item("Miral closed beta: invitations sent", "Miral", "Mon, 02 Mar 2009 09:15:00 +0100",
             "Check your mailbox: the first wave of testers is in.", 3),
        item("Orvane at the convention", "Orvane", "Fri, 27 Feb 2009 12:00:00 +0100",
             "Meet the team on stand 42 all weekend long.", 4),
        item("Server maintenance on Tuesday", "Support", "Wed, 25 Feb 2009 07:00:00 +0100",
             "The servers will be offline from 6:00 to 8:00.", 5),
        item("A sixth item that must not be shown", "Kelto", "Tue, 24 Feb 2009 07:00:00 +0100", "Hidden.", 6),
    };
    send(makeEvent<EventNews>(EVT_UI_NEWS, items));
    // Page 1 of the notebook holds the news. Page 0 is selected again afterwards, so that the
    // first page is behind the dialogs that follow.
    onGui([] { window().getNotebook().SetSelection(1); });
    shoot("5-news");

    onGui([] { window().getNotebook().SetSelection(0); });

    // The options dialog, page by page (the Bitrates page is out of use: its tab only).
    wxGUIOptions* options = nullptr;
    // Show returns at once, whereas ShowModal would keep this work from finishing and onGui would
    // never return.
    onGui([&options] {
        options = new wxGUIOptions(&window());
        options->Move(window().GetScreenPosition());
        options->Show();
    });
    const char* pages[] = {"7-options-proxy", "8-options-bitrates", "9-options-certificates",
                           "10-options-report"};
    for (int page = 0; page < 4; ++page) {
        // The page is chosen before the rectangle is read. shoot cannot serve here, as it measures
        // the main window.
        onGui([options, page] { options->getNotebook().SetSelection(static_cast<std::size_t>(page)); });
        wxRect rect;
        onGui([options, &rect] { rect = options->GetScreenRect(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        std::string file = outputFolder + "/" + pages[page] + "-" + suffix + ".png";
        std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                              std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                              std::to_string(rect.y) + " +repage '" + file + "'";
        if (std::system(command.c_str()) == 0)
            std::cout << file << "\n";
    }
    // Destroy lets the toolkit delete the window once its pending events are handled. The dialog
    // has to go, or it could cover the next ones.
    onGui([options] { options->Destroy(); });

    // The three questions, each beside the window as it opens (built without Core: nothing is answered).
    auto shootDialog = [](const std::string& state, auto build) {
        wxDialog* dialog = nullptr;
        // build runs on the GUI thread because it creates windows. onGui waits for it, so the
        // callers' lambdas may refer to locals of main.
        onGui([&dialog, build] {
            dialog = build();
            dialog->Move(window().GetScreenPosition());
            dialog->Show();
        });
        wxRect rect;
        onGui([dialog, &rect] { rect = dialog->GetScreenRect(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        std::string file = outputFolder + "/" + state + "-" + suffix + ".png";
        std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                              std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                              std::to_string(rect.y) + " +repage '" + file + "'";
        if (std::system(command.c_str()) == 0)
            std::cout << file << "\n";
        onGui([dialog] { dialog->Destroy(); });
    };
    shootDialog("11-game-folder", [] { return new wxGUIPath(&window(), nullptr); });
    shootDialog("12-certificate", [] {
        auto* dialog = new wxGUIGetCertificate(&window(), nullptr);
        dialog->getCertificatePicker().SetPath("/home/player/kelto.p12");
        dialog->getPasswordField().SetValue("typed password");
        return dialog;
    });
    shootDialog("13-report-question", [] { return new wxGUIAcceptReport(&window(), nullptr); });
    shootDialog("11b-game-folder-own", [] {
        // Shown with a folder that exists, the one the tool was started in; its path therefore
        // appears in the picture.
        auto* dialog = new wxGUIPath(&window(), nullptr);
        dialog->setPath(std::filesystem::current_path().string());
        return dialog;
    });
    shootDialog("13b-first-install", [] {
        // Version, folder and two sizes fill the placeholders in this order. boost::format throws
        // when their number differs from the values given, so each translation needs all four.
        std::string question =
            (boost::format(localise(Texts::firstInstallQuestion)) % "1.2" % "/home/player/Jeux/Kelto" %
             formatSize(1.9 * 1024 * 1024 * 1024) % formatSize(41.5 * 1024 * 1024 * 1024))
                .str();
        return new wxGUIMessageBox(&window(), wxString::FromUTF8(question), "Kelto",
                                   wxYES_NO | wxICON_QUESTION);
    });

    // Message boxes of each kind, as the launcher draws them.
    auto text = [](const char* localised) { return wxString::FromUTF8(localise(localised)); };
    shootDialog("6-error-box", [&text] {
        return new wxGUIMessageBox(&window(), text(Texts::launcherDownloadFailed) + " [30110]", "Kelto",
                                   wxOK | wxICON_ERROR);
    });
    shootDialog("6b-information-box", [&text] {
        return new wxGUIMessageBox(&window(), text(Texts::cannotConnect) + " [20106]", "Kelto",
                                   wxOK | wxICON_INFORMATION);
    });
    shootDialog("6c-disk-space-question", [&text] {
        // The placeholder is replaced by hand, its three characters by the formatted size of 16
        // MiB. In a translation without "%1%", find gives npos and replace throws.
        std::string question = localise(Texts::diskSpaceLow);
        question.replace(question.find("%1%"), 3, formatSize(16.0 * 1024 * 1024));
        return new wxGUIMessageBox(&window(), wxString::FromUTF8(question), "Kelto",
                                   wxYES_NO | wxICON_INFORMATION);
    });
    shootDialog("6d-close-question", [&text] {
        return new wxGUIMessageBox(&window(), text(Texts::closeQuestion), "Kelto",
                                   wxYES_NO | wxICON_QUESTION);
    });

    // Closing is asked for only after the last dialog is gone; the wait then lets the GUI thread
    // finish before core is destroyed.
    ui->requestClose();
    return core.waitFor(EVT_UI_ENDED) ? 0 : 1;
}
