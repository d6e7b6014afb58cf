#include "ui/wx/wxDialogs.h"

#include "core/Log.h"
#include "core/Options.h"
#include "events/EventHandler.h"

namespace Dravik::Dialogs {

namespace {

void post(EventHandler* core, int type) {
    if (core != nullptr)
        EventHandler::post(core, makeEvent(type));
}

} // namespace

// Until the dialogs exist, each question is answered the way its Cancel or close box would answer it.

bool editOptions(wxWindow*) {
    LOG(WARN, "Fenetre des options indisponible : annulee");
    return false;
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
