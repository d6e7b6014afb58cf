/*
 * Runs a dialog modally while a test's script acts on it, and sends controls the events that a
 * click causes. The script is queued before ShowModal() is entered, so it is the modal event loop
 * that runs it.
 */
#include "ui/DialogDriver.h"

#include <gtest/gtest.h>

#include <memory>

namespace Dravik::Test {

namespace {

// The script waits for the modal loop: run before it, an ended dialog would leave the loop running.
void whenModal(wxDialog& dialog, std::shared_ptr<std::function<void(wxDialog&)>> script) {
    // Queues itself again until the dialog is modal. The rounds share one script through the
    // pointer, and the dialog is held by reference, so it must outlive them.
    dialog.CallAfter([&dialog, script] {
        if (!dialog.IsModal()) {
            whenModal(dialog, script);
            return;
        }
        (*script)(dialog);
        if (dialog.IsModal()) {
            ADD_FAILURE() << "the dialog was left open";
            // Without this, ShowModal() would not return and the test would hang instead of
            // failing.
            dialog.EndModal(wxID_ABORT);
        }
    });
}

} // namespace

int runModal(wxDialog& dialog, std::function<void(wxDialog&)> script) {
    whenModal(dialog, std::make_shared<std::function<void(wxDialog&)>>(std::move(script)));
    return dialog.ShowModal();
}

void click(wxWindow& button) {
    wxCommandEvent event(wxEVT_BUTTON, button.GetId());
    event.SetEventObject(&button);
    button.ProcessWindowEvent(event);
}

void click(wxCheckBox& box) {
    // SetValue() sends no event, so the state is changed first and handlers then read the new
    // value.
    box.SetValue(!box.GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box.GetId());
    event.SetEventObject(&box);
    event.SetInt(box.GetValue() ? 1 : 0);
    box.ProcessWindowEvent(event);
}

void click(wxRadioButton& button) {
    button.SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, button.GetId());
    event.SetEventObject(&button);
    event.SetInt(1);
    button.ProcessWindowEvent(event);
}

void clickCloseBox(wxDialog& dialog) {
    dialog.Close();
}

} // namespace Dravik::Test
