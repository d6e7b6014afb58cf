#pragma once

class wxTopLevelWindow;
class wxWindow;

namespace Dravik::Placement {

// Puts a window where a player looks for it: centred over `over` (the launcher's window, shown or about to
// be) when there is one, else centred on the screen. Window managers that place new windows themselves (at
// the top-left, at a corner) ignore where a program put a window before it showed: the first time it is
// found elsewhere once shown, it is put back. Call before showing it. GUI thread only.
void centre(wxTopLevelWindow& window, wxWindow* over = nullptr);

} // namespace Dravik::Placement
