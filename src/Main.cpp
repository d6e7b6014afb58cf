#include "core/Core.h"
#include "core/Log.h"
#include "events/Event.h"

int main(int argc, char** argv) {
    using namespace Dravik;
    LaunchParameters parameters;
    parameters.callType = 0;
    parameters.argumentCount = argc;
    parameters.argumentVector = argv;

    Core& core = Core::instance();
    // Without a window the run has nobody to show anything to: it ends at once.
    core.setUIThreadStarter([&core](const LaunchParameters&) {
        LOG(INFO, "Pas d'interface graphique dans cette version");
        EventHandler::post(&core, makeEvent(EVT_UI_ENDED));
    });
    int result = core.start(parameters);
    Core::destroy();
    return result;
}
