// Controller sticks from SDL's own event queue to input records, through the
// game window's input services.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/os/osinput.h"
#include "platform/window/platinput.h"

namespace {

SDL_Event Axis(SDL_JoystickID which, SDL_GameControllerAxis axis, Sint16 value) {
    SDL_Event e{};
    e.caxis.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = (Uint8)axis;
    e.caxis.value = value;
    return e;
}

SDL_Event Removed(SDL_JoystickID which) {
    SDL_Event e{};
    e.cdevice.type = SDL_CONTROLLERDEVICEREMOVED;
    e.cdevice.which = which;
    return e;
}

struct Record {
    uint32_t stick;
    int32_t x, y;
    bool operator==(const Record&) const = default;
};

TEST(OsInputSticks, PushedControllerEventsArriveAsStickRecords) {
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_EVENTS));
    OsInputReset();
    OsInputApiSet(PlatInputGetApi());
    SDL_Event events[] = {
        Axis(4, SDL_CONTROLLER_AXIS_LEFTY, -32767),   // walking stick pushed away
        Axis(4, SDL_CONTROLLER_AXIS_RIGHTX, 6000),    // camera stick inside the dead zone
        Axis(4, SDL_CONTROLLER_AXIS_RIGHTX, -32767),  // camera stick full left
        Removed(4),
    };
    for (SDL_Event& e : events)
        ASSERT_EQ(1, SDL_PushEvent(&e));
    int quit = 0;
    // SDL ends a poll at the mark it leaves when pumping: the events may
    // take more than one round, as they do in the program's frames.
    for (int round = 0; round < 4; ++round) {
        while (OsInputPump(&quit)) {
        }
    }
    std::vector<Record> got;
    OsInputRecord r;
    while (OsInputNext(&r)) {
        if (r.type == OS_INPUT_ANALOG)
            got.push_back({r.a, r.x, r.y});
    }
    const std::vector<Record> want = {
        {0, 0, 32767}, {1, 0, 0}, {1, -32767, 0}, {0, 0, 0}, {1, 0, 0},
    };
    EXPECT_EQ(want, got);
    OsInputReset();
    OsInputApiSet(nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
