#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Dravik::Test {

// Clears the proxy environment variables for the lifetime of the object and puts them back after, so a
// test sees exactly the system proxy it sets.
class ProxyEnvironment {
public:
    ProxyEnvironment();
    ~ProxyEnvironment();
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace Dravik::Test
