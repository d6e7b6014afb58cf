#pragma once

#include "support/EventRecorder.h"
#include "support/Sandbox.h"
#include "ui/wx/wxGUIMain.h"
#include "ui/wx/wxUICore.h"

#include <wx/app.h>
#include <wx/dialog.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace Dravik::Test {

// A message box as the GUI asked it.
struct ShownBox {
    std::string text;
    std::string caption;
    long style = 0;
    bool hasParent = false;
};

// The real GUI on its own thread, as the launcher runs it, with a recorder in Core's place. Message boxes,
// dialogs, links and the process end go through the GUI's seam and are recorded here; the test thread
// plays Core. The toolkit runs once per process: ctest gives each test a process of its own.
class GuiTest : public Sandbox {
protected:
    void SetUp() override;
    void TearDown() override;
    // Settings the GUI starts with; tests change them before calling startGui() (SetUp does by default).
    virtual UISettings guiSettings();

    // Posts an event to the GUI the way Core does.
    void send(EventPtr event);
    void send(int type);

    // Runs `work` on the GUI thread after everything sent before it, and returns its result.
    template <typename F> auto onGui(F work) -> decltype(work()) {
        using Result = decltype(work());
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> result = task->get_future();
        wxTheApp->CallAfter([task] { (*task)(); });
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            throw std::runtime_error("the GUI thread did not answer");
        return result.get();
    }
    // Polls the condition (on the GUI thread unless told otherwise) until it holds; false after 20 s.
    bool eventually(const std::function<bool()>& condition, bool onGuiThread = true);
    // One tick of the application's timer with this id, as the toolkit delivers it. GUI thread only.
    void tickTimer(int id);
    wxUICore& app() const { return static_cast<wxUICore&>(*wxTheApp); }
    wxGUIMain& window() const { return *app().getMainWindow(); }

    std::vector<ShownBox> boxes() const;
    std::vector<std::string> openedLinks() const;
    std::vector<int> endedProcesses() const;
    // The answer the next message boxes get (default: OK for OK boxes, Yes for questions).
    void answerBoxes(std::function<int(const ShownBox&)> answer);
    // The next modal dialogs are really shown; once they are up, `actions` runs on the GUI thread and must
    // end them (a button click). Without actions, a dialog is answered with Cancel without being shown.
    void answerDialogs(std::function<void(wxDialog&)> actions);
    // Waits until `count` dialogs shown with actions have ended and the GUI has finished reacting to them.
    bool waitForDialogs(int count);
    // Titles of the dialogs the GUI opened, in order.
    std::vector<std::string> dialogTitles() const;
    // Event types the GUI has posted so far, EVT_UI_STARTED left out. Call after onGui(): everything the
    // GUI posted before is counted.
    std::vector<int> posted();
    std::string logText() const;

    EventRecorder core;
    UICore* ui = nullptr;

private:
    mutable std::mutex mutex;
    std::vector<ShownBox> shown;
    std::vector<std::string> links;
    std::vector<int> ended;
    std::function<int(const ShownBox&)> boxAnswer;
    std::function<void(wxDialog&)> dialogActions;
    std::vector<std::string> titles;
    std::atomic<int> endedDialogs{0};
};

std::string utf8(const wxString& text);

} // namespace Dravik::Test
