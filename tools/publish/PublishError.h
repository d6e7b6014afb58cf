#pragma once

#include <stdexcept>
#include <string>

namespace Dravik::Publish {

// A failure the publisher must fix (bad folder, unknown version, existing output...). The tool prints its
// one-line message and exits with status 2.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Dravik::Publish
