#pragma once

#include <string>

class wxWindow;

namespace Dravik {

class EventHandler;

// The modal questions the GUI asks for Core. Each answers Core with its events. GUI thread only; `parent`
// may be null. Every dialog is shown through the prompter, so tests answer it.
namespace Dialogs {

// Where the game folder question starts when the launcher's own folder is not known: the usual place of a
// program installed for every user.
inline constexpr const char* defaultGameFolder = "/opt/Kelto";

// The options dialog; true when the player confirmed it with OK.
bool editOptions(wxWindow* parent);
// Starts at `folder` (the launcher's own) when it exists.
void askGameFolder(wxWindow* parent, EventHandler* core, const std::string& folder = {});
void askCertificate(wxWindow* parent, EventHandler* core);
void askReportConsent(wxWindow* parent, EventHandler* core);

} // namespace Dialogs

} // namespace Dravik
