#pragma once

namespace Dravik {

// How far Core's run has come. The sequence only moves forward through these, so it compares them by
// order; the numbers are the ones the logs and the tests know.
enum class CoreStep : int {
    NotStarted = 0,
    Starting = 10,
    LoadingOptions = 11,
    Running = 12,
    LocalGames = 20,
    RemoteConfig = 22,
    LauncherUpdate = 30,
    News = 31,
    Report = 32,
    GameUpdate = 33,
    WaitingForPlay = 40,
    // The update ended before the offered version was in place: Play (when the installed game is whole)
    // or Retry.
    UpdateStopped = 45,
    Launch = 50,
};

} // namespace Dravik
