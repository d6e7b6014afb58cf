/*
 * Stamps each error record built from three numbers with the build's version and formats its
 * number for display.
 */
#include "events/ErrorContainer.h"

#include "BuildSettings.h"

#include <cstdio>

namespace Dravik {

ErrorContainer::ErrorContainer(int module, int category, int code)
    : module(module), category(category), code(code), version(BuildSettings::version) {}

std::string ErrorContainer::display() const {
    char text[16];
    // Five is a minimum width: 0 gives "00000", 120000 keeps six digits.
    std::snprintf(text, sizeof text, "%05d", number());
    return text;
}

} // namespace Dravik
