#pragma once

#include "events/Event.h"

#include <wx/event.h>

namespace Dravik {

class wxUIEvent;
wxDECLARE_EVENT(DRAVIK_EVT_UI_EVENT, wxUIEvent);

// Carries one of Core's events through the toolkit's pending-event queue to the GUI thread. Copies share
// the event, which lives as long as any copy.
class wxUIEvent : public wxNotifyEvent {
public:
    explicit wxUIEvent(EventPtr event);
    wxUIEvent(const wxUIEvent& other) = default;
    ~wxUIEvent() override;

    wxEvent* Clone() const override;

    const EventPtr& getEvent() const { return event; }

private:
    EventPtr event;
};

} // namespace Dravik
