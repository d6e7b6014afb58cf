#include "system/Utf8Locale.h"

#include <clocale>
#include <locale.h>
#include <string>

namespace Dravik {

namespace {

struct ThreadLocale {
    int previousMode = 0;
    std::string previousName;
};

} // namespace

// The C runtime's locale becomes the calling thread's own, set to UTF-8, and is put back afterwards. A
// runtime without a UTF-8 locale keeps the system's code page: the extraction then asks for wide names.
ScopedUtf8Locale::ScopedUtf8Locale() {
    int mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (mode == -1)
        return;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    auto* state = new ThreadLocale{mode, current != nullptr ? current : "C"};
    if (std::setlocale(LC_CTYPE, ".UTF-8") == nullptr) {
        _configthreadlocale(mode);
        delete state;
        return;
    }
    utf8 = state;
}

ScopedUtf8Locale::~ScopedUtf8Locale() {
    auto* state = static_cast<ThreadLocale*>(utf8);
    if (state == nullptr)
        return;
    std::setlocale(LC_CTYPE, state->previousName.c_str());
    _configthreadlocale(state->previousMode);
    delete state;
}

} // namespace Dravik
