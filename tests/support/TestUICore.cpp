/*
 * Plays the GUI's side of the conversation with Core from a table of reactions. An event reaching
 * postEvent is appended to the received list and then handed by react to the observer and to the
 * reaction stored for its type, both on the calling thread. Reactions reply by posting to Core's
 * queue. One mutex guards the list, the table and the observer, and the queries work on a copy of
 * the list, so they can be called while events still arrive.
 */
#include "support/TestUICore.h"

#include "events/Event.h"

namespace Dravik::Test {

namespace {

// Posts only the first follow-up: with two events attached, the second is dropped. An event of
// another class makes the cast null and, like an empty list, gets no answer.
void postFirstFollowUp(EventHandler& core, const EventPtr& event) {
    const auto* callbacks = dynamic_cast<const EventCallbacks*>(event.get());
    if (callbacks != nullptr && !callbacks->followUpEvents.empty())
        EventHandler::post(&core, callbacks->followUpEvents.front());
}

} // namespace

// The reactions stored here capture this, so they are usable only while the object lives. They
// write this->core because a bare core would mean the constructor's parameter.
TestUICore::TestUICore(EventHandler& core) : core(core) {
    // The real GUI's answers, message box by message box.
    for (int type :
         {EVT_UI_REQUIRED_FILE_MISSING, EVT_UI_ASK_NETWORK_SETTINGS, EVT_UI_LAUNCHER_DOWNLOAD_FAILED,
          EVT_UI_NO_INTERNET, EVT_UI_CORRUPTED_FILE, EVT_UI_ASK_FIRST_INSTALL})
        answers[type] = [this](const EventPtr& event) { postFirstFollowUp(this->core, event); };
    answerWith(EVT_UI_RESTART_NOTICE, {EVT_RESTART_NOW});
    answerWith(EVT_UI_INVALID_GAME_FOLDER, {EVT_QUIT});
    answerWith(EVT_UI_PATCH_FILE_MISSING, {EVT_QUIT});
    answerWith(EVT_UI_ACCESS_DENIED, {EVT_DIALOG_DISMISSED});
    answerWith(EVT_UI_GAMES_FILE_INVALID, {EVT_DIALOG_DISMISSED});
    answerWith(EVT_UI_ASK_GAME_FOLDER, {EVT_DIALOG_DISMISSED});
    answerWith(EVT_UI_START_COUNTDOWN, {EVT_PLAY});
    // After an update stopped, the player closes the launcher unless a test plays or retries.
    answerWith(EVT_UI_UPDATE_STOPPED, {EVT_QUIT});
    // answerWith posts in list order, so Core's queue receives the closing event before the ended
    // one.
    answerWith(EVT_UI_CLOSE, {EVT_UI_CLOSING, EVT_UI_ENDED});
}

void TestUICore::postEvent(EventPtr event) {
    {
        // Recording comes first, so an observer or reaction that calls count or first already
        // finds this event. The lock ends with the block because react takes the same mutex, which
        // is not recursive, and would deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(event);
    }
    react(event);
}

// The real GUI's requestClose goes through its own queue as EVT_UI_CLOSE.
void TestUICore::requestClose() {
    // Going through postEvent records the request and lets a replaced answer hold back the
    // closing.
    postEvent(makeEvent(EVT_UI_CLOSE));
}

void TestUICore::react(const EventPtr& event) {
    std::function<void(const EventPtr&)> watcher;
    Answer reaction;
    {
        // Both functions are copied under the lock and called after it, so they may themselves
        // call answer, setObserver or events. A reaction replaced by the observer during this call
        // takes effect from the next event of that type.
        std::lock_guard<std::mutex> lock(mutex);
        watcher = observer;
        auto found = answers.find(event->type);
        if (found != answers.end())
            reaction = found->second;
    }
    // An observer that never returns, as in the test launcher's pause, keeps the answer from being
    // posted.
    if (watcher)
        watcher(event);
    if (reaction)
        reaction(event);
}

void TestUICore::answer(int type, Answer reaction) {
    std::lock_guard<std::mutex> lock(mutex);
    answers[type] = std::move(reaction);
}

void TestUICore::answerWith(int type, std::vector<int> types) {
    // The list is captured by value because the reaction runs after this call has returned.
    answer(type, [this, types](const EventPtr&) {
        for (int answerType : types)
            send(answerType);
    });
}

void TestUICore::chooseGameFolder(const std::string& folder) {
    answer(EVT_UI_ASK_GAME_FOLDER,
           [this, folder](const EventPtr&) { send(makeEvent<EventText>(EVT_GAME_FOLDER_CHOSEN, folder)); });
}

void TestUICore::setObserver(std::function<void(const EventPtr&)> watcher) {
    std::lock_guard<std::mutex> lock(mutex);
    observer = std::move(watcher);
}

void TestUICore::send(EventPtr event) {
    EventHandler::post(&core, std::move(event));
}

void TestUICore::send(int type) {
    send(makeEvent(type));
}

std::vector<EventPtr> TestUICore::events() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

std::vector<int> TestUICore::types() const {
    std::vector<int> result;
    for (const EventPtr& event : events())
        result.push_back(event->type);
    return result;
}

int TestUICore::count(int type) const {
    int result = 0;
    for (const EventPtr& event : events())
        result += event->type == type ? 1 : 0;
    return result;
}

EventPtr TestUICore::first(int type) const {
    for (const EventPtr& event : events())
        if (event->type == type)
            return event;
    return nullptr;
}

std::vector<std::string> TestUICore::errorCodes() const {
    std::vector<std::string> result;
    // The unchecked cast relies on events of this type being EventError objects.
    for (const EventPtr& event : events())
        if (event->type == EVT_UI_ERROR_DETAILS)
            result.push_back(static_cast<const EventError&>(*event).error.display());
    return result;
}

std::string eventName(int type) {
    static const std::map<int, std::string> names = {
        {EVT_UI_READY_TO_PLAY, "READY_TO_PLAY"},
        {EVT_UI_DISABLE_PLAY, "DISABLE_PLAY"},
        {EVT_UI_SHOW_WINDOW, "SHOW_WINDOW"},
        {EVT_UI_ASK_GAME_FOLDER, "ASK_GAME_FOLDER"},
        {EVT_UI_ASK_NETWORK_SETTINGS, "ASK_NETWORK_SETTINGS"},
        {EVT_UI_RESTART_NOTICE, "RESTART_NOTICE"},
        {EVT_UI_INVALID_GAME_FOLDER, "INVALID_GAME_FOLDER"},
        {EVT_UI_PATCH_FILE_MISSING, "PATCH_FILE_MISSING"},
        {EVT_UI_STATUS_UPDATING_GAME, "STATUS_UPDATING_GAME"},
        {EVT_UI_STATUS_UPDATING_LAUNCHER, "STATUS_UPDATING_LAUNCHER"},
        {EVT_UI_STATUS_UPDATE_COMPLETE, "STATUS_UPDATE_COMPLETE"},
        {EVT_UI_DOWNLOADING_FILE, "DOWNLOADING_FILE"},
        {EVT_UI_CHECKING_FILE, "CHECKING_FILE"},
        {EVT_UI_INSTALLING_FILE, "INSTALLING_FILE"},
        {EVT_UI_DOWNLOADING_LAUNCHER, "DOWNLOADING_LAUNCHER"},
        {EVT_UI_RESTARTING, "RESTARTING"},
        {EVT_UI_PATCH_NOTE_URL, "PATCH_NOTE_URL"},
        {EVT_UI_DOWNLOAD_SPEED, "DOWNLOAD_SPEED"},
        {EVT_UI_ERROR_DETAILS, "ERROR_DETAILS"},
        {EVT_UI_INSTALL_PROGRESS, "INSTALL_PROGRESS"},
        {EVT_UI_DOWNLOAD_PROGRESS, "DOWNLOAD_PROGRESS"},
        {EVT_UI_LAUNCHER_DOWNLOAD_FAILED, "LAUNCHER_DOWNLOAD_FAILED"},
        {EVT_UI_CANNOT_CONNECT, "CANNOT_CONNECT"},
        {EVT_UI_NO_INTERNET, "NO_INTERNET"},
        {EVT_UI_CORRUPTED_FILE, "CORRUPTED_FILE"},
        {EVT_UI_ASK_REPORT_CONSENT, "ASK_REPORT_CONSENT"},
        {EVT_UI_CLOSE, "CLOSE"},
        {EVT_UI_ACCESS_DENIED, "ACCESS_DENIED"},
        {EVT_UI_GAMES_FILE_INVALID, "GAMES_FILE_INVALID"},
        {EVT_UI_NEWS, "NEWS"},
        {EVT_UI_STATUS_READING_NEWS, "STATUS_READING_NEWS"},
        {EVT_UI_DISK_SPACE_LOW, "DISK_SPACE_LOW"},
        {EVT_UI_SERVER_FILE_UNAVAILABLE, "SERVER_FILE_UNAVAILABLE"},
        {EVT_UI_START_COUNTDOWN, "START_COUNTDOWN"},
        {EVT_UI_NO_UPDATE, "NO_UPDATE"},
        {EVT_UI_UPDATES_NOT_VERIFIED, "UPDATES_NOT_VERIFIED"},
        {EVT_UI_UPDATE_STOPPED, "UPDATE_STOPPED"},
        {EVT_UI_CHECKING_UPDATES, "CHECKING_UPDATES"},
        {EVT_UI_CHECK_ANSWERED, "CHECK_ANSWERED"},
        {EVT_UI_ASK_FIRST_INSTALL, "ASK_FIRST_INSTALL"},
        {EVT_UI_UPDATE_PLAN, "UPDATE_PLAN"},
    };
    auto found = names.find(type);
    // A type missing from the table, such as EVT_UI_ENDED, is shown as its number.
    return found != names.end() ? found->second : std::to_string(type);
}

std::string describe(const std::vector<int>& types) {
    std::string text;
    // The space is added only before later names, so EVT_UI_NEWS and EVT_UI_CLOSE give "NEWS
    // CLOSE" and an empty list gives an empty text.
    for (int type : types)
        text += (text.empty() ? "" : " ") + eventName(type);
    return text;
}

} // namespace Dravik::Test
