#pragma once

#include "core/CoreSettings.h"
#include "core/CoreStep.h"
#include "core/LaunchParameters.h"
#include "core/Singleton.h"
#include "events/ErrorContainer.h"
#include "events/EventHandler.h"
#include "net/TransferSettings.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Dravik {

class EventUpdateStopped;
class InstallJournal;
class InstanceLock;
class NewsReader;
class UICore;
class UpdateTrust;

// One game file requested from the download manager in the current update.
struct DownloadRecord {
    std::string url;
    std::uint32_t expectedCrc = 0;
    std::filesystem::path target;
    int downloadId = -1;
    int failureCount = 0;
    ErrorContainer error;
};

// The central controller: owns the run from start-up to exit. All of its work runs on the main thread.
class Core : public EventHandler, public Singleton<Core> {
public:
    // Process exit code: 0 after a normal run or a successful replacement step, 1 otherwise.
    int start(const LaunchParameters& parameters);
    // The normal run once the settings are loaded: GUI thread, download manager, then the event loop until
    // the GUI has ended. Also how tests run Core in a folder of their own.
    void runSession();

    // Replaces every setting at once; taken before start or runSession.
    void setSettings(CoreSettings value) { settings = std::move(value); }
    const CoreSettings& getSettings() const { return settings; }

    // The launcher's own path; its folder becomes the working folder (and the current directory).
    void setExecutablePath(const std::string& path);

    void releaseInstanceMutex();

    CoreStep getStep() const { return step; }
    const std::string& getExecutablePath() const { return executablePath; }
    const std::string& getWorkingFolder() const { return workingFolder; }
    const std::string& getLauncherVersion() const { return settings.launcherVersion; }

    void setUI(UICore* newUi);

    // The update check sequence: each call goes on from the stage `step` has reached.
    void runUpdateSequence();

    // The statistics stage's report; filled by the statistics code.
    void reportHardware();

    // Part of the install pipeline, also used by tests of the failure reactions.
    void addDownloadRecord(DownloadRecord record);

    // Replacement step of the self-update, in the process started as "_drk.exe". Exit code 0 or 1.
    int replaceLauncher(const std::string& target);

    // Whole-archive copy of an archive without manifest, with a progress event per file (the install
    // benchmark measures it through Core).
    int countFiles(const std::filesystem::path& folder);
    bool copyFolder(const std::filesystem::path& source, const std::filesystem::path& destination);

protected:
    void handleEvent(EventPtr event) override;
    void onStop() override;

private:
    friend class Singleton<Core>;
    Core();
    ~Core() override;

    bool fixPaths();
    int runReplacementStep(const std::string& target);
    void loadOptions();
    void startDownloadManager();
    void stopDownloadManager();

    // Update check sequence stages.
    bool loadLocalGames();
    bool fetchRemoteConfig();
    // The installed version as the update server knows it ("install" for a folder without the game).
    std::string installedVersion() const;
    // Signed updates: the key list, the configuration's detached signature and the freshness document
    // (fetched here) before it is parsed, then what the signed document must say for `installedVersion`.
    // A refusal names its kind and reason. Without a key every configuration is taken, and the run says
    // once, in the log and in the window, that updates are not verified.
    enum class ConfigTrust { unverified, verified, refused, unreachable };
    ConfigTrust checkConfigSignature(const std::string& address, const std::string& text,
                                     ErrorContainer& refusal);
    bool checkConfigContent(const std::string& address, const std::string& installedVersion,
                            ErrorContainer& refusal);
    bool verifiesUpdates() const;
    void readNews();
    // Starts reading the news beside the update check; the items come back as EVT_NEWS_READ.
    void startNews();
    bool reportStage();
    void startGameUpdate();

    // Event reactions.
    void onDownloadSize(const Event& event);
    void onDownloadProgress(const Event& event);
    void onDownloadDone();
    void onDownloadFailed(int downloadId);
    void onDownloadTrouble(int downloadId, const char* logMessage, int messageEvent);
    void onOptionsChanged();
    void onReportSent(int reportNumber);
    void onReportConsentAnswered();
    void onGameFolderChosen(const std::string& folder);
    // Copies the launcher into the folder and starts the copy there; this run then ends.
    void relocateTo(const std::filesystem::path& folder);
    void closeUI();

    // Ends of an update (CoreUpdateEnd.cpp). The update stops in a state the player can leave: the GUI says
    // why, offers Play when the installed game is whole, and Retry.
    void stopUpdate(UpdateStop reason, const ErrorContainer& error);
    // A question whose No gives the update up; its Yes with new settings retries.
    void askNetworkSettings(UpdateStop reason, const ErrorContainer& error, bool retryDownloads);
    void onEndUpdate(const EventUpdateStopped& end);
    void retryUpdate();
    // "games.xml" reads and no unfinished installation waits. An installation that stopped before it
    // changed the game folder is undone first, as the next run would.
    bool installedGameIsWhole();
    // The update check's transfers: each document must come before the check's deadline.
    TransferSettingsSource checkTransferSettings() const;

    // First install into a folder without the game (CoreFirstInstall.cpp).
    // True when the folder is missing or holds nothing but what the launcher writes itself.
    bool holdsNoGame(const std::filesystem::path& folder) const;
    // The player chose this folder, without the game, to install it in.
    void chooseFirstInstall(const std::filesystem::path& folder, bool here);
    std::filesystem::path firstInstallMarker() const;
    void offerFirstInstall();
    void onFirstInstallAnswer(bool accepted);

    // Install pipeline.
    void onGameFileDownloaded();
    void onGameFileInstalled();
    // False when the installation must stop here (the GUI has been told why). `index` is the archive's
    // place in the file list; it names its extraction folder. The journal says what is done already.
    bool installArchive(const std::filesystem::path& archive, const std::string& fileName, std::size_t index,
                        InstallJournal& journal);
    // The failure of the last attempt when every attempt failed.
    bool extractWithRetries(const std::filesystem::path& archive, const std::filesystem::path& folder,
                            ErrorContainer& failure);
    bool runManifest(const std::filesystem::path& archive, const std::filesystem::path& folder,
                     InstallJournal& journal, const std::string& identity);
    // Where the installation works: extraction folders and the new "games.xml" held back until the whole
    // patch is in place. Present at start-up, it means an installation was interrupted.
    std::filesystem::path installFolder() const;
    // Makes the installed patch visible (its "games.xml" goes in last) and removes the install folder.
    bool finishInstallation();
    // Clears what a killed installation left (temporary files, extraction folders) before "games.xml" is
    // trusted; the journal and the held "games.xml" stay, so the update goes on from where it stopped.
    void cleanInterruptedInstallation();
    // Removes the download folder once the game has started, but for what an unfinished installation
    // needs to go on later.
    void cleanDownloadFolder();
    // Removes a tree only when it lies strictly inside the download folder.
    bool removeInsideDownloadFolder(const std::filesystem::path& path);
    // True (and the player told) when the update would install the same thing again: the installed
    // version was already updated from in this run, the configuration names an installed archive, or it
    // offers another version with nothing to install.
    bool updateCannotProgress();
    void reportAccessDenied(const std::string& path);
    // The archive-corrupted box, after the details of what is wrong; its answer quits.
    void reportCorrupted(const ErrorContainer& details);
    void postInstallProgress();

    // Game launch and self-update.
    void launchGame();
    void startLauncherUpdate();
    // True (and logged) when this launcher's own file is the one the configuration offers: replacing it
    // would start the same file again, whatever version the configuration gives it.
    bool runsOfferedLauncher();
    // The keys that may sign the launcher's file: those the key list gives that role ("" without a key).
    std::string launcherKeys() const;
    // The new launcher is not taken: logged, its file removed, the player told (30700).
    void refuseLauncher(const std::string& reason);
    void onLauncherDownloaded();
    void restartIntoNewLauncher();

    std::int64_t freeSpace() const;
    void postToDownloadManager(EventPtr event);
    // Deletes the stores and documents the run used.
    void releaseSingletons();

    // Sends an event to the GUI, if one has announced itself.
    void postToUI(EventPtr event);
    void postErrorToUI(const ErrorContainer& error);

    std::mutex recordsMutex;
    std::vector<DownloadRecord> downloadRecords;
    ErrorContainer lastDownloadError;
    CoreStep step = CoreStep::NotStarted;
    LaunchParameters launchParameters;
    int configAttempts = 0;
    int downloadedCount = 0;
    bool updateFinished = false;
    bool gameWasUpdated = false;
    int installProgressTotal = 0;
    int installProgressDone = 0;
    // Versions updated from and archive addresses installed in this run: the update must progress.
    std::set<std::string> updatedFromVersions;
    std::set<std::string> installedAddresses;
    // The question that may give the update up, until it is answered.
    std::shared_ptr<EventUpdateStopped> pendingStop;
    // The installation of this attempt has begun to change the game folder.
    bool gameFolderChanged = false;
    // No game in the folder yet: the player chose to install it here; and agreed to the offer.
    bool firstInstall = false;
    bool firstInstallAccepted = false;
    // Play pressed while the check ran: the game starts once the check finds it current.
    bool playRequested = false;
    std::chrono::steady_clock::time_point checkStarted;
    std::unique_ptr<NewsReader> news;
    UICore* ui = nullptr;

    std::string executablePath;
    std::string workingFolder;
    std::unique_ptr<InstanceLock> instanceMutex;
    CoreSettings settings;
    bool unverifiedUpdatesLogged = false;
    // What this run trusts of the update server; made at the first check of a launcher with keys.
    std::shared_ptr<UpdateTrust> updateTrust;
};

} // namespace Dravik
