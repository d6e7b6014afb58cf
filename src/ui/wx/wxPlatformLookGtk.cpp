#include "ui/wx/wxPlatformLook.h"

#include <algorithm>
#include <string>

namespace Dravik::PlatformLook {

namespace {

// The theme's own progress bar is a thin line whatever room it is given: its trough and bar take the
// gauge's height.
class TallGauge : public wxGauge {
public:
    TallGauge(wxWindow* parent, int range) : wxGauge(parent, wxID_ANY, range) {
        const int height = std::max(14, GetCharHeight());
        SetMinSize(wxSize(-1, height));
        const std::string css =
            "progressbar trough, progressbar progress { min-height: " + std::to_string(height) + "px; }";
        GTKApplyCssStyle(css.c_str());
    }
};

// The theme draws a button's focus ring only after a key was pressed in the window: a player who looks
// before touching the keyboard would not see where Enter goes. The ring here shows whenever the button has
// the focus; the main action wears the theme's accent.
class LookButton : public wxButton {
public:
    LookButton(wxWindow* parent, const wxString& label, bool mainAction, const wxSize& size)
        : wxButton(parent, wxID_ANY, label, wxDefaultPosition, size) {
        GTKApplyCssStyle(mainAction
                             ? "button { background-image: none; background-color: @theme_selected_bg_color;"
                               " color: @theme_selected_fg_color; font-weight: bold; }"
                               " button:hover { background-color: shade(@theme_selected_bg_color, 1.1); }"
                               " button:disabled { background-color: @insensitive_bg_color;"
                               " color: @insensitive_fg_color; }"
                               " button:focus { box-shadow: inset 0 0 0 2px @theme_selected_fg_color,"
                               " 0 0 0 2px @theme_selected_bg_color; }"
                             : "button:focus { box-shadow: inset 0 0 0 2px @theme_selected_bg_color; }");
    }
};

} // namespace

wxGauge* createGauge(wxWindow* parent, int range) {
    return new TallGauge(parent, range);
}

wxButton* createButton(wxWindow* parent, const wxString& label, bool mainAction, const wxSize& size) {
    return new LookButton(parent, label, mainAction, size);
}

} // namespace Dravik::PlatformLook
