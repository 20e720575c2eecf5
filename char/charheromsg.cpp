// Handlers of the server messages about heroes: each reads the record the
// message layer unpacked (every integer in a 32-bit slot) and drives one
// operation of the hero pool.
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charhero.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"

namespace {

constexpr uint32_t NAME_UNITS = 32;

// The first field goes into a local before the call because C++ does not fix the order in which
// arguments are evaluated: two reads in one argument list could swap agent and mode. The handlers
// below likewise keep to one read per call.
void SetAiMode(ByteReader* r) {
    const uint32_t agent = r->U32();
    HeroSetAiMode(agent, r->U32());
}

void SetTarget(ByteReader* r) {
    const uint32_t agent = r->U32();
    HeroSetTarget(agent, r->U32());
}

void MoveToPoint(ByteReader* r) {
    const uint32_t agent = r->U32();
    CharCliPosition point{};
    point.x = r->F32();
    point.y = r->F32();
    point.plane = r->U32();
    CommandMoveToPoint(agent, point);
}

void Activate(ByteReader* r) {
    const uint32_t hero = r->U32();
    const uint32_t agent = r->U32();
    const uint32_t inventory = r->U32();
    HeroActivate(hero, agent, inventory, r->U32());
}

// Both forms start alike; the full one adds source, looks and name.
void DataAdd(ByteReader* r, bool full) {
    // Fields the short form does not read keep the initial values they get here.
    CharHeroDataIn in{};
    in.hero = r->U32();
    in.level = r->U32();
    for (uint32_t& value : in.values)
        value = r->U32();
    in.disabled = r->U32();
    // One unit longer than the name in the record and zero-filled, so a name that uses all 32
    // units still ends in a zero. `in.name` points here and is valid only until this function
    // returns.
    char16_t name[NAME_UNITS + 1] = {};
    if (full) {
        in.mercenarySource = r->U32();
        for (uint32_t& word : in.appearance)
            word = r->U32();
        for (uint32_t& word : in.colours)
            word = r->U32();
        for (uint32_t i = 0; i < NAME_UNITS; ++i)
            name[i] = (char16_t)r->U16();
        in.name = name;
    }
    // Tested once, after the last read: a record whose reads failed adds nothing, not a
    // half-filled row.
    if (r->Ok())
        HeroDataAdd(in);
}

void DataAddShort(ByteReader* r) {
    DataAdd(r, false);
}

void DataAddFull(ByteReader* r) {
    DataAdd(r, true);
}

void Deactivate(ByteReader* r) {
    HeroDeactivate(r->U32());
}

void Disable(ByteReader* r) {
    HeroDisable(r->U32());
}

void Enable(ByteReader* r) {
    HeroEnable(r->U32());
}

void SetValue(ByteReader* r) {
    const uint32_t hero = r->U32();
    HeroSetValue(hero, r->U32());
}

struct Handler {
    uint32_t id;
    void (*run)(ByteReader* reader);
};

const Handler s_handlers[] = {
    {CHAR_MSG_HERO_SET_AI_MODE, SetAiMode},
    {CHAR_MSG_HERO_SET_TARGET, SetTarget},
    {CHAR_MSG_HERO_MOVE_TO_POINT, MoveToPoint},
    {CHAR_MSG_HERO_ACTIVATE, Activate},
    {CHAR_MSG_HERO_DATA_ADD_SHORT, DataAddShort},
    {CHAR_MSG_HERO_DATA_ADD, DataAddFull},
    {CHAR_MSG_HERO_DEACTIVATE, Deactivate},
    {CHAR_MSG_HERO_DISABLE, Disable},
    {CHAR_MSG_HERO_ENABLE, Enable},
    {CHAR_MSG_HERO_SET_VALUE, SetValue},
};

}  // namespace

// Runs the first table entry with this id. True means a handler ran, even if it dropped the
// record; false means the id is not in the table and the reader was not touched.
bool CharHeroMsgHandle(uint32_t id, ByteReader* reader) {
    for (const Handler& handler : s_handlers) {
        if (handler.id == id) {
            handler.run(reader);
            return true;
        }
    }
    return false;
}
