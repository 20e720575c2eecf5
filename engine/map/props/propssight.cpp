// Which props the frame draws, written to the log when the set changes:
// what shows that props out of sight are left out (the picture cannot).
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/map/props/propsint.h"

void PropsLogSight(Props* props) {
    // A cheap mark of the drawn set; a collision only skips a line.
    uint64_t sum = 0, mix = 0;
    for (const Prop* prop : props->mainList) {
        sum += prop->index;
        mix ^= ((uint64_t)prop->index + 1) * 0x9E3779B97F4A7C15ull;
    }
    const uint64_t mark = sum * 0x100000001B3ull ^ mix ^ props->mainList.size();
    if (props->sightLogged && mark == props->sightMark)
        return;
    props->sightLogged = true;
    props->sightMark = mark;
    std::vector<bool> drawn(props->propArray.size());
    for (const Prop* prop : props->mainList)
        if (prop->index < drawn.size())
            drawn[prop->index] = true;
    // A dense map draws thousands: the line stays well inside the log's
    // limit, whose cut would leave a wrong last index and no count.
    std::string list;
    size_t more = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (!drawn[i])
            continue;
        std::string item = std::to_string(i);
        if (more || list.size() + 1 + item.size() > PROPS_SIGHT_LIST_CHARS)
            ++more;
        else
            list += (list.empty() ? "" : ",") + item;
    }
    if (more)
        list += " (+" + std::to_string(more) + " more)";
    LogMsg(LOG_NOTE, "Props: drawn %s of %u", list.empty() ? "none" : list.c_str(),
           (uint32_t)props->propArray.size());
}
