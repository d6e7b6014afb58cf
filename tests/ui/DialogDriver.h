#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>

#include <functional>

namespace Dravik::Test {

// Plays the player in front of a modal dialog. GUI thread only.

// Shows the dialog modally, as the player sees it, and runs `script` once its modal run has started. A
// script that leaves the dialog open fails the test; the run then ends with wxID_ABORT. Returns the id the
// run ended with.
int runModal(wxDialog& dialog, std::function<void(wxDialog&)> script);

// What a click on the control sends, with the state the click leaves.
void click(wxWindow& button);
void click(wxCheckBox& box);
void click(wxRadioButton& button);
// The title bar's close box, as the window manager reports it.
void clickCloseBox(wxDialog& dialog);

} // namespace Dravik::Test
