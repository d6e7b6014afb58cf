#pragma once

#include "events/ErrorContainer.h"
#include "events/EventType.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Dravik {

class EventHandler;
class UICore;

// A message between components. Held by shared pointers and never changed after construction.
class Event {
public:
    explicit Event(int type) : type(type) {}
    virtual ~Event() = default;

    const int type;
};

using EventPtr = std::shared_ptr<Event>;

class EventText : public Event {
public:
    EventText(int type, std::string text) : Event(type), text(std::move(text)) {}
    const std::string text;
};

class EventInteger : public Event {
public:
    EventInteger(int type, int value) : Event(type), value(value) {}
    const int value;
};

// Missing bytes of EVT_UI_DISK_SPACE_LOW and other byte counts that may pass 2 GiB.
class EventInteger64 : public Event {
public:
    EventInteger64(int type, std::int64_t value) : Event(type), value(value) {}
    const std::int64_t value;
};

class EventRatio : public Event {
public:
    // Argument order is (type, done, total); the fields are stored total first.
    EventRatio(int type, double done, double total) : Event(type), total(total), done(done) {}
    const double total;
    const double done;
};

class EventError : public Event {
public:
    EventError(int type, ErrorContainer error) : Event(type), error(std::move(error)) {}
    const ErrorContainer error;
};

// A question or message box: the answer is posted back as one of these events.
class EventCallbacks : public Event {
public:
    EventCallbacks(int type, std::vector<EventPtr> followUpEvents)
        : Event(type), followUpEvents(std::move(followUpEvents)) {}
    const std::vector<EventPtr> followUpEvents;
};

// Why an update ended before the offered version was in place.
enum class UpdateStop : int {
    ServerUnreachable,
    ConfigUnreadable,
    ConfigMissing,
    ConfigRefused,
    ArchiveMissing,
    DownloadFailed,
    InstallStopped,
    LauncherUpdateFailed,
};

// An update that stopped: why, the error that says so, and whether the installed game can be played.
class EventUpdateStopped : public Event {
public:
    EventUpdateStopped(int type, UpdateStop reason, ErrorContainer error, bool playable = false)
        : Event(type), reason(reason), error(std::move(error)), playable(playable) {}
    const UpdateStop reason;
    const ErrorContainer error;
    const bool playable;
};

// The offer to install the game into an empty folder: the version, the folder, the bytes to download and
// the bytes free there (-1 when unknown). The follow-up events answer it: install, then decline.
class EventFirstInstall : public EventCallbacks {
public:
    EventFirstInstall(int type, std::vector<EventPtr> followUpEvents, std::string version, std::string folder,
                      std::int64_t downloadBytes, std::int64_t freeBytes)
        : EventCallbacks(type, std::move(followUpEvents)), version(std::move(version)),
          folder(std::move(folder)), downloadBytes(downloadBytes), freeBytes(freeBytes) {}
    const std::string version;
    const std::string folder;
    const std::int64_t downloadBytes;
    const std::int64_t freeBytes;
};

class EventUIStarted : public Event {
public:
    explicit EventUIStarted(UICore* ui) : Event(EVT_UI_STARTED), ui(ui) {}
    UICore* const ui;
};

// A download request inside the download manager.
class EventURLPathID : public Event {
public:
    EventURLPathID(int type, std::string url, std::uint32_t crc, std::string path, int id,
                   EventHandler* handler)
        : Event(type), url(std::move(url)), crc(crc), path(std::move(path)), id(id), handler(handler) {}
    const std::string url;
    const std::uint32_t crc;
    const std::string path;
    const int id;
    EventHandler* const handler;
};

// One transfer's progress: bytes announced, bytes received, milliseconds since the previous report, id.
class EventDownloadStepProgress : public Event {
public:
    EventDownloadStepProgress(int type, double total, double now, int stepMs, int id)
        : Event(type), total(total), now(now), stepMs(stepMs), id(id) {}
    const double total;
    const double now;
    const int stepMs;
    const int id;
};

// A download's progress as the download manager reports it (resumed part included, speed in bytes/s).
class DownloadProgressEvent : public Event {
public:
    DownloadProgressEvent(int type, double total, double done, double speed, int id)
        : Event(type), total(total), done(done), speed(speed), id(id) {}
    const double total;
    const double done;
    const double speed;
    const int id;
};

template <typename T> class EventTemplate : public Event {
public:
    EventTemplate(int type, T value) : Event(type), value(std::move(value)) {}
    const T value;
};

// Download id and announced size; the size is 64-bit so archives over 2 GiB announce correctly.
using EventDownloadSize = EventTemplate<std::pair<int, std::int64_t>>;
// The size in bytes of each archive an update downloads, in order; -1 where the size is not known before
// its download announces it.
using EventUpdatePlan = EventTemplate<std::vector<std::int64_t>>;

template <typename T, typename... Args> EventPtr makeEvent(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

inline EventPtr makeEvent(int type) {
    return std::make_shared<Event>(type);
}

} // namespace Dravik
