#pragma once

// The names the launcher and the game agree on, relative to the launcher's folder. Players' installs and the
// publisher's servers rely on every one of them.
namespace Dravik::GameFiles {

// The game's id in the games file, the update server's paths and the reports.
inline constexpr const char* gameId = "kelto";
inline constexpr const char* gameDisplayName = "Kelto";
// The installed version.
inline constexpr const char* gamesFile = "games.xml";
// Downloads and extraction folders; removed once the game has started.
inline constexpr const char* downloadFolderName = "_dravik";
inline constexpr const char* downloadFolder = "./_dravik/";
// Inside the download folder: writes aimed at the games file wait here until the whole version is in place.
inline constexpr const char* installFolderName = ".drk-install";
// Inside the download folder: the player chose to install the game into this folder, which holds none yet.
inline constexpr const char* firstInstallMarkerName = ".drk-first-install";
// Stands for the installed version in the address of the configuration a folder without the game reads
// ("kelto_install.xml").
inline constexpr const char* firstInstallVersion = "install";
// The launcher, and the new launcher while it replaces the old one.
inline constexpr const char* launcherFile = "Dravik.exe";
inline constexpr const char* newLauncherFile = "_drk.exe";
inline constexpr const char* gameExecutable = "Kelto.exe";
inline constexpr const char* optionsFile = "dravik.xml";
// Beside the options: the newest publication and key list a launcher that verifies updates has taken.
inline constexpr const char* trustFile = "dravik-trust.xml";

} // namespace Dravik::GameFiles
