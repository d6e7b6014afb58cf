#pragma once

#include <string>
#include <vector>

namespace Dravik::Publish {

// The commands of the trust chain: the key list a root signs, the freshness document signed again, and the
// check of a published tree. Each returns the exit status; failures are thrown as PublishError.
int runKeylist(const std::vector<std::string>& arguments);
int runFreshness(const std::vector<std::string>& arguments);
int runCheck(const std::vector<std::string>& arguments);

} // namespace Dravik::Publish
