#include "core/Core.h"

#include "core/Log.h"
#include "net/Downloader.h"
#include "net/Reports.h"
#include "system/HardwareInformationHelper.h"
#include "xml/PatchConfig.h"

#include <cstdint>
#include <filesystem>

namespace Dravik {

// Hardware statistics report with values read right now; its outcome comes back through the download
// manager as EVT_REPORT_SENT or EVT_CONTINUE.
void Core::reportHardware() {
    HardwareInformationHelper& information = HardwareInformationHelper::instance();
    // A failed disk query ends the reading there; what was read is still sent, and the run goes on.
    try {
        information.collect();
    } catch (const std::filesystem::filesystem_error& error) {
        LOG(ERROR, "Exception : %s", error.what());
    }
    ReportTarget target;
    target.webServer = settings.webServer;
    sendHardwareReport(&Downloader::instance(),
                       static_cast<std::uint32_t>(PatchConfig::instance().getReportNumber()), target);
    HardwareInformationHelper::destroy();
}

} // namespace Dravik
