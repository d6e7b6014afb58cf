#pragma once

#include "events/ErrorCodes.h"

#include <string>

namespace Dravik {

// An error record. Modules: 1 archive extraction, 2 HTTP/FTP client, 3 Core, 5 install manifest.
// Thrown by the manifest reader and the archive driver, carried by EventError elsewhere.
struct ErrorContainer {
    ErrorContainer() : ErrorContainer(Errors::None) {}
    ErrorContainer(int module, int category, int code);
    explicit ErrorContainer(ErrorCode kind) : ErrorContainer(kind.module, kind.category, kind.code) {}

    int module;
    int category;
    int code;
    std::string version;
    std::string message;

    // module * 10000 + category * 100 + code, the number the player sees.
    int number() const { return module * 10000 + category * 100 + code; }
    // The number as five digits with leading zeros: (3, 1, 10) gives "30110".
    std::string display() const;

    bool is(ErrorCode kind) const {
        return module == kind.module && category == kind.category && code == kind.code;
    }
    // Same module and category: codes that only say how, under one kind.
    bool isKindOf(ErrorCode kind) const { return module == kind.module && category == kind.category; }
};

} // namespace Dravik
