#include "core/Core.h"

#include "core/Log.h"
#include "core/UICore.h"
#include "system/InstanceLock.h"

namespace Dravik {

Core::Core() : instanceMutex(std::make_unique<InstanceLock>()) {}

Core::~Core() {
    stopDownloadManager();
    releaseInstanceMutex();
}

void Core::handleEvent(EventPtr event) {
    switch (event->type) {
    case EVT_UI_STARTED:
        ui = static_cast<EventUIStarted&>(*event).ui;
        break;
    case EVT_UI_ENDED:
        ui = nullptr;
        requestStop();
        break;
    default:
        LOG(ERROR, "Unknown event : %i", event->type);
        break;
    }
}

void Core::onStop() {
    LOG(INFO, "Free System Mutex");
    releaseInstanceMutex();
}

void Core::postToUI(EventPtr event) {
    if (ui != nullptr)
        ui->postEvent(std::move(event));
}

} // namespace Dravik
