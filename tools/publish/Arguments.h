#pragma once

#include "publish/CommandLine.h"
#include "publish/TrustDocuments.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Dravik::Publish {

// The values the commands share, each checked with a one-line failure.

// --report N: 0 when absent.
std::int32_t reportNumber(const CommandLine& line);
// --expires DAYS for the configurations.
int expiryDays(const CommandLine& line);
// --freshness-hours H for the freshness document.
int freshnessHours(const CommandLine& line);
// --publication N, when given.
std::optional<std::int64_t> publicationNumber(const CommandLine& line);
// A whole number from `low` to `high` given to `option`; the failure calls it `what` ("a number of days").
std::int64_t boundedNumber(const CommandLine& line, const std::string& option, std::int64_t low,
                           std::int64_t high, const std::string& what = "a number");

// --key (configurations), --launcher-key, --freshness-key, --keys LIST and --passphrase-file, each key read
// once (an encrypted one asks for its passphrase then).
Signing signingOptions(const CommandLine& line);

// The option names signingOptions reads.
inline const std::set<std::string> signingOptionNames = {"--key", "--launcher-key", "--freshness-key",
                                                         "--keys", "--passphrase-file"};

} // namespace Dravik::Publish
