// The documents of the trust chain the update server sends beside the configurations: the key list and the
// freshness document, parsed from memory, then checked as a launcher checks them. Nothing may crash, a
// refusal always says why, and what a failed parse leaves never names a key or a number.
#include "FuzzSupport.h"

#include "core/SignedConfig.h"
#include "xml/Freshness.h"
#include "xml/KeyList.h"

#include <chrono>
#include <string>

using namespace Dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DravikFuzz::workFolder();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto now = std::chrono::system_clock::now();

    KeyList list;
    if (list.parse(text)) {
        if (list.getNumber() < 0 || list.getRoots().empty())
            DravikFuzz::fail("took a key list without its number or roots", text);
        for (const char* role : {"config", "launcher", "freshness"})
            SignedConfig::keysFor(list, role, now);
        ErrorContainer refusal;
        // No signature can hold for random bytes: the list must be refused, with its reason.
        if (SignedConfig::checkKeyList(text, list, text, list.getRoots(), 0, refusal) ||
            refusal.message.empty())
            DravikFuzz::fail("took an unsigned key list", text);
    } else if (list.getErrorMessage().empty() || list.getNumber() != -1 || !list.getRoots().empty()) {
        DravikFuzz::fail("a refused key list kept something, or no reason", text);
    }

    Freshness freshness;
    if (freshness.parse(text)) {
        if (freshness.getNewest().empty() || freshness.getPublication() < 0 ||
            freshness.getKeyListNumber() < 0)
            DravikFuzz::fail("took a freshness document without its values", text);
        SignedConfig::parseUtc(freshness.getExpires());
    } else if (freshness.getErrorMessage().empty()) {
        DravikFuzz::fail("a refused freshness document without a reason", text);
    }
    return 0;
}
