// Handlers of the server messages about what characters wear.
#include "base/rtl/byteio.h"
#include "char/charbase.h"
#include "char/charequip.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"

// True means that the id belongs to this handler, not that anything was applied: a message that
// fails to read still answers true.
bool CharEquipMsgHandle(uint32_t id, ByteReader* reader) {
    switch (id) {
        case CHAR_MSG_EQUIP_SET_WEAPONS: {
            const uint32_t agent = reader->U32();
            const uint32_t first = reader->U32();
            const uint32_t second = reader->U32();
            // Checked once after the last read and before any change, so a failed read leaves both
            // weapons as they were.
            if (reader->Ok())
                CharCliEquipSetWeapons(agent, first, second);
            return true;
        }
        case CHAR_MSG_EQUIP_SET_ALL: {
            const uint32_t agent = reader->U32();
            uint32_t items[CHAR_EQUIP_SLOTS];
            // Message order is equipment slot order, since CharCliEquipSetAll uses the array index
            // as the slot.
            for (uint32_t& item : items)
                item = reader->U32();
            if (reader->Ok())
                CharCliEquipSetAll(agent, items);
            return true;
        }
        case CHAR_MSG_EQUIP_SET_SLOT: {
            const uint32_t agent = reader->U32();
            const uint32_t slot = reader->U32();
            const uint32_t item = reader->U32();
            if (reader->Ok())
                CharCliEquipSetSlot(agent, slot, item);
            return true;
        }
        default:
            return false;
    }
}
