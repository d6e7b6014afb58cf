#include "system/UnicodeForm.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

namespace Dravik {

std::string composedForm(std::string_view utf8) {
    if (isAsciiName(utf8))
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* composer = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return std::string(utf8);

    int32_t length = 0;
    status = U_ZERO_ERROR;
    u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::string(utf8);
    std::vector<UChar> wide(static_cast<std::size_t>(length) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), length + 1, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        return std::string(utf8);

    // Composition never makes a text longer than its decomposed input, but leave room all the same.
    std::vector<UChar> composed(static_cast<std::size_t>(length) * 3 + 1);
    status = U_ZERO_ERROR;
    int32_t composedLength = unorm2_normalize(composer, wide.data(), length, composed.data(),
                                              static_cast<int32_t>(composed.size()), &status);
    if (U_FAILURE(status))
        return std::string(utf8);

    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &bytes, composed.data(), composedLength, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::string(utf8);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), bytes, &bytes, composed.data(), composedLength, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::string(utf8);
    return result;
}

} // namespace Dravik
