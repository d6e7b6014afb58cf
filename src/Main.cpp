/*
 * Gives Core its settings and the function that starts the GUI thread, runs it, and turns the
 * outcome into the process exit code.
 */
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
    coreSettings.uiThreadStarter = [](const LaunchParameters& uiParameters) { startUIThread(uiParameters); };
    core.setSettings(std::move(coreSettings));
    int result = core.start(parameters);
    // `core` must not be used after this line, which is why the result was copied first.
    Core::destroy();
    // The GUI has said why on the standard error stream.
    if (isDisplayUnavailable())
        return 1;
    return result;
}
