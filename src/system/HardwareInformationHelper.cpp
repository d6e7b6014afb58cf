#include "system/HardwareInformationHelper.h"

#include "core/Localise.h"
#include "core/Log.h"

namespace Dravik {

std::optional<std::string> HardwareInformationHelper::systemLanguage() {
    return hasSystemLanguageSource() ? systemLanguageName() : platformLanguage();
}

bool HardwareInformationHelper::collect() {
    LOG(INFO, "Rcup�ration des statistiques materielles");
    return readOsVersion() && readMachine() && readLanguageAndTimeZone() && readScreens();
}

// Only a canonical name of the form ll_CC is trusted; anything else leaves the language, the time zone
// and the screens unread.
bool HardwareInformationHelper::readLanguageAndTimeZone() {
    std::optional<std::string> name = systemLanguage();
    if (!name || name->size() != 5)
        return false;
    locale = name->substr(0, 2);
    timeZoneDifference = platformTimeZoneDifference();
    return true;
}

void HardwareInformationHelper::applyDisplayDevices(const std::vector<DisplayDevice>& devices) {
    for (const DisplayDevice& device : devices) {
        if (screenCount == 0) {
            screenWidth = device.width;
            screenHeight = device.height;
            graphicsCard = device.adapter;
        }
        if (device.width > 0 && device.height > 0)
            ++screenCount;
    }
}

} // namespace Dravik
