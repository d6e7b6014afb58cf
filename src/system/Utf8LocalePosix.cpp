#include "system/Utf8Locale.h"

#include <clocale>
#include <locale.h>

namespace Dravik {

ScopedUtf8Locale::ScopedUtf8Locale() {
    locale_t created = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (created == static_cast<locale_t>(nullptr))
        return;
    utf8 = created;
    previous = ::uselocale(created);
}

ScopedUtf8Locale::~ScopedUtf8Locale() {
    if (utf8 == nullptr)
        return;
    ::uselocale(static_cast<locale_t>(previous));
    ::freelocale(static_cast<locale_t>(utf8));
}

} // namespace Dravik
