#include "ui/wx/wxDialogs.h"

#include "core/Log.h"
#include "core/Options.h"
#include "events/EventHandler.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxPrompter.h"

namespace Dravik::Dialogs {

namespace {

void post(EventHandler* core, int type) {
    if (core != nullptr)
        EventHandler::post(core, makeEvent(type));
}

} // namespace

// Until their dialogs exist, the questions below are answered the way their Cancel or close box would.

bool editOptions(wxWindow* parent) {
    wxGUIOptions dialog(parent);
    return Prompter::showModal(dialog) == wxID_OK;
}

void askGameFolder(wxWindow*, EventHandler* core) {
    LOG(WARN, "Choix du repertoire du jeu indisponible : annule");
    post(core, EVT_DIALOG_DISMISSED);
}

void askCertificate(wxWindow*, EventHandler* core) {
    LOG(WARN, "Choix du certificat indisponible : annule");
    post(core, EVT_CERTIFICATE_DIALOG_DONE);
}

void askReportConsent(wxWindow*, EventHandler* core) {
    LOG(WARN, "Question des statistiques indisponible : non pour cette fois");
    Options& options = Options::instance();
    options.setReportAllowed(false);
    options.setReportAskAgain(true);
    options.save();
    post(core, EVT_REPORT_CONSENT_ANSWERED);
}

} // namespace Dravik::Dialogs
