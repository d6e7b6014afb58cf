/*
 * Saves and unsets the process's proxy variables, then writes the saved state back on destruction;
 * the environment is shared by the whole process, so nested objects must end in reverse order.
 */
#include "support/ProxyEnvironment.h"

#include <cstdlib>

namespace Dravik::Test {

namespace {
const char* const proxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
}

ProxyEnvironment::ProxyEnvironment() {
    for (const char* name : proxyVariables) {
        const char* value = std::getenv(name);
        // nullopt marks a variable that was not set, which must be unset again rather than
        // restored as an empty text.
        saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
}

ProxyEnvironment::~ProxyEnvironment() {
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// The destructor puts back only the names in proxyVariables.
void ProxyEnvironment::set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

} // namespace Dravik::Test
