#pragma once

#include <wx/button.h>
#include <wx/gauge.h>

namespace Dravik::PlatformLook {

// Controls of the launcher's window that the desktop's defaults draw too faintly for a player. Each
// desktop toolkit has its form (wxPlatformLookGtk.cpp, wxPlatformLookMsw.cpp, chosen by CMake). GUI thread.

// A horizontal gauge of `range` as tall as a progress bar a player reads at a glance (a line of text), its
// bar drawn over that whole height.
wxGauge* createGauge(wxWindow* parent, int range);

// A button whose keyboard focus shows from the start, not only once a key has been pressed; the window's
// main action (Play) in the desktop's accent, the others as usual.
wxButton* createButton(wxWindow* parent, const wxString& label, bool mainAction,
                       const wxSize& size = wxDefaultSize);

} // namespace Dravik::PlatformLook
