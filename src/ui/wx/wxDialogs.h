#pragma once

class wxWindow;

namespace Dravik {

class EventHandler;

// The modal questions the GUI asks for Core. Each answers Core with its events. GUI thread only; `parent`
// may be null.
namespace Dialogs {

// The options dialog; true when the player confirmed it with OK.
bool editOptions(wxWindow* parent);
void askGameFolder(wxWindow* parent, EventHandler* core);
void askCertificate(wxWindow* parent, EventHandler* core);
void askReportConsent(wxWindow* parent, EventHandler* core);

} // namespace Dialogs

} // namespace Dravik
