// The player's launcher, windows and all, trusting the tests' publisher key as a release build trusts the
// publisher's: the journeys that need a launcher which verifies its updates run this one.
#include "core/Core.h"
#include "ui/wx/wxUICore.h"

#include <utility>

int main(int argc, char** argv) {
    using namespace Dravik;
    LaunchParameters parameters;
    parameters.callType = 0;
    parameters.argumentCount = argc;
    parameters.argumentVector = argv;

    Core& core = Core::instance();
    UISettings settings;
    settings.core = &core;
    setUISettings(settings);
    CoreSettings coreSettings;
    coreSettings.launcherPublicKey = DRAVIK_TEST_LAUNCHER_KEY;
    coreSettings.uiThreadStarter = [](const LaunchParameters& uiParameters) { startUIThread(uiParameters); };
    core.setSettings(std::move(coreSettings));
    int result = core.start(parameters);
    Core::destroy();
    if (isDisplayUnavailable())
        return 1;
    return result;
}
