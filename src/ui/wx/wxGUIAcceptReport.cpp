/*
 * Yes, No and the close box each record their choice through answer(), and `answered` lets only
 * the first one count. Yes and No then call Close(), whose event reaches OnClose; it finds the
 * answer given and leaves it alone. The destructor posts the event to Core.
 */
#include "ui/wx/wxGUIAcceptReport.h"

#include "core/Log.h"
#include "core/Options.h"
#include "events/EventHandler.h"

namespace Dravik {

wxGUIAcceptReport::wxGUIAcceptReport(wxWindow* parent, EventHandler* core)
    : wxAcceptReport(parent), core(core) {}

wxGUIAcceptReport::~wxGUIAcceptReport() {
    LOG(DEBUG, "Sortie de la popup des rapports");
    if (core != nullptr && answered)
        EventHandler::post(core, makeEvent(EVT_REPORT_CONSENT_ANSWERED));
}

void wxGUIAcceptReport::answer(bool allowed, bool askAgain) {
    answered = true;
    Options& options = Options::instance();
    options.setReportAllowed(allowed);
    options.setReportAskAgain(askAgain);
    // A failed save is only logged: the dialog still closes and Core still gets its event.
    if (!options.save())
        LOG(ERROR, "Impossible de sauvegarder les options");
}

void wxGUIAcceptReport::OnYes(wxCommandEvent&) {
    if (answered)
        return;
    LOG(DEBUG, "clic sur le bouton OUI");
    // The box is the opposite of askAgain: ticked, Yes gives answer(true, false).
    answer(true, !rememberBox->GetValue());
    Close();
}

void wxGUIAcceptReport::OnNo(wxCommandEvent&) {
    if (answered)
        return;
    LOG(DEBUG, "clic sur le bouton NON");
    answer(false, !rememberBox->GetValue());
    Close();
}

void wxGUIAcceptReport::OnClose(wxCloseEvent& event) {
    if (!answered) {
        LOG(DEBUG, "Fermeture de la popup des rapports : non pour cette fois");
        // The box is not read here: even when it is ticked, closing asks again.
        answer(false, true);
    }
    event.Skip();
}

} // namespace Dravik
