// Every server message of the character channel has a handler: a record of
// each, all fields zero, reaches one without the "no handler" notice.
#include <algorithm>
#include <set>

#include "char/charmsgint.h"
#include "char/tests/charclitest.h"
#include "char/tests/charmsgtable.h"

namespace msgbound {

// Stats, factions and titles; chat, speech, hints and game-view notices;
// vendor windows and value lists: their handlers live in their own area.
const std::set<uint32_t> kBoundElsewhere = {
    51,  52,  60,  68,  69,  70,  92,  93,  94,  95,  96,  106, 121, 122, 123, 124, 125, 127, 128,
    129, 130, 157, 164, 180, 184, 185, 191, 252, 232, 233, 234, 235, 236, 237, 238, 242, 244, 245,
    119, 131, 132, 133, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 211, 212, 214,
    215, 223, 224, 246, 248,
};

using CharMsgBoundTest = CharCliTest;

TEST_F(CharMsgBoundTest, EveryServerMessageHasAHandler) {
    ASSERT_EQ(std::size(kRecvDefs), 201u);
    std::set<uint32_t> ids;
    for (const ExpectedDef& def : kRecvDefs)
        ids.insert(def.id);
    for (uint32_t id : kBoundElsewhere)
        EXPECT_TRUE(ids.count(id)) << id;
    std::vector<uint32_t> unbound;
    for (const ExpectedDef& def : kRecvDefs) {
        if (kBoundElsewhere.count(def.id))
            continue;
        LogCaptureAllClear();
        Deliver(CRec(def.id));
        if (LoggedContaining("has no handler"))
            unbound.push_back(def.id);
    }
    EXPECT_EQ(unbound, std::vector<uint32_t>{});
    // The notice itself: an id no area takes.
    LogCaptureAllClear();
    const uint8_t record[4] = {19, 0, 0, 0};
    CharMsgHandle(19, record, sizeof(record));
    EXPECT_EQ(LoggedContaining("message 19 has no handler"), 1);
}

}  // namespace msgbound
