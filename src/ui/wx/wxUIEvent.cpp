/*
 * Tags the wrapper with its event type and lets the toolkit clone it for queuing.
 */
#include "ui/wx/wxUIEvent.h"

namespace Dravik {

wxDEFINE_EVENT(DRAVIK_EVT_UI_EVENT, wxUIEvent);

wxUIEvent::wxUIEvent(EventPtr event) : wxNotifyEvent(DRAVIK_EVT_UI_EVENT, 0), event(std::move(event)) {}

wxUIEvent::~wxUIEvent() = default;

wxEvent* wxUIEvent::Clone() const {
    return new wxUIEvent(*this);
}

} // namespace Dravik
