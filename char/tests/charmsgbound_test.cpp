// Every server message of the character channel has a handler: a record of
// each, all fields zero, reaches one without the "no handler" notice.
#include "char/charmsgint.h"
#include "char/tests/charclitest.h"
#include "char/tests/charmsgtable.h"

namespace msgbound {

using CharMsgBoundTest = CharCliTest;

TEST_F(CharMsgBoundTest, EveryServerMessageHasAHandler) {
    ASSERT_EQ(std::size(kRecvDefs), 201u);
    std::vector<uint32_t> unbound;
    for (const ExpectedDef& def : kRecvDefs) {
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
