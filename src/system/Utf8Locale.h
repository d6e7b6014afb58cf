#pragma once

namespace Dravik {

// While it lives, the calling thread converts text as UTF-8 whatever the process locale is, so names
// stored in Unicode (the items of a 7z archive) come out as the UTF-8 file names of this platform
// instead of failing under the plain "C" locale. Other threads are not affected.
class ScopedUtf8Locale {
public:
    ScopedUtf8Locale();
    ~ScopedUtf8Locale();
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    void* utf8 = nullptr;
    void* previous = nullptr;
};

} // namespace Dravik
