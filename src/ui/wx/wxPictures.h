#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

namespace Dravik::Pictures {

// The launcher's pictures, built into the program. GUI thread only.
wxBitmap header(); // 560 x 160
wxIcon icon();     // 32 x 32
// 28 x 27: 1 Kelto, 2 Miral, 3 Kelto arena, anything else the publisher.
wxBitmap category(int category);
// 32 x 32, the message box's kind: wxICON_ERROR, wxICON_EXCLAMATION, wxICON_QUESTION, else information.
wxBitmap messageKind(long kind);

} // namespace Dravik::Pictures
