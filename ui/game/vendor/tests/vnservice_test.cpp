/*
 * Checks how the answer to a transaction becomes something the player sees or hears. One test runs
 * a table of service and failure codes through the text lookup. The other creates a bare page
 * whose proc forwards its messages to a transaction record, then broadcasts answers at it. That
 * record is a variable shared by the proc and the test, so the test fills it before creating the
 * page and reads its issued flag between broadcasts.
 */
#include "ui/game/vendor/vnservice.h"

#include <gtest/gtest.h>

#include "ui/game/vendor/tests/vnfixture.h"

TEST(VnService, TransactionErrorTexts) {
    // Failure 2 is the only code here whose text depends on the service: 58770 for 0, 1033 for 8,
    // 1084 for 1 and 11. Codes outside 1 to 19, such as 0, 20 and 0xFFFFFFFF, expect 1084.
    struct Row {
        uint32_t service, failure, text;
    } rows[] = {
        {1, 1, 58771},  {0, 2, 58770},  {8, 2, 1033},   {1, 2, 1084},   {11, 2, 1084},  {1, 3, 1083},
        {1, 4, 1084},   {1, 5, 1085},   {1, 6, 1086},   {1, 7, 1088},   {1, 8, 1089},   {1, 9, 1087},
        {1, 10, 1055},  {1, 11, 1064},  {1, 12, 1035},  {1, 13, 1084},  {1, 14, 1034},  {1, 15, 1091},
        {1, 16, 1084},  {1, 17, 1090},  {1, 18, 1092},  {1, 19, 1093},  {1, 0, 1084},   {1, 20, 1084},
        {0, 0xFFFFFFFF, 1084}, {8, 1, 58771},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VnTransactionErrorText(r.service, r.failure), r.text) << r.service << " " << r.failure;
}

namespace {

constexpr int32_t ERROR_CHILD = 7;
VnTransaction s_transaction;

// A page of service 11 that hands its messages to the transaction.
int32_t PageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            VnTransactionRegister(hdr->frameId);
        VnTransactionOnMsg(hdr->frameId, &s_transaction, hdr->msgId, first);
    }
    return FrameDefProc(hdr, first, second);
}

void Failed(uint32_t service, uint32_t failure) {
    const uintptr_t payload[2] = {service, failure};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_FAILED, (uintptr_t)payload, 0);
}

void Done(uint32_t service) {
    const uintptr_t payload[1] = {service};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_DONE, (uintptr_t)payload, 0);
}

}  // namespace

// Only the page's own answers while its request is outstanding: a failure
// shows its error dialog (one at a time), a success the sound.
TEST_F(VnTest, TransactionAnswersReachTheirPage) {
    s_transaction = {CHAR_TRANSACTION_SELL, ERROR_CHILD, false};
    FrameId page = FrameCreate(m_parent, 0, 3, PageProc, nullptr, nullptr);
    Failed(CHAR_TRANSACTION_SELL, 5);
    Done(CHAR_TRANSACTION_SELL);
    EXPECT_FALSE(FrameGetChild(page, ERROR_CHILD)) << "nothing outstanding";
    EXPECT_TRUE(m_fake.calls.empty());
    VnTransactionIssued(&s_transaction);
    Failed(CHAR_TRANSACTION_BUY, 5);
    Done(CHAR_TRANSACTION_BUY);
    EXPECT_FALSE(FrameGetChild(page, ERROR_CHILD)) << "another service's answers";
    // The foreign answers must leave the flag set, or the page's own failure that follows would be
    // ignored.
    EXPECT_TRUE(s_transaction.issued);
    Failed(CHAR_TRANSACTION_SELL, 5);
    FrameId first = FrameGetChild(page, ERROR_CHILD);
    EXPECT_TRUE(first);
    EXPECT_FALSE(s_transaction.issued);
    VnTransactionIssued(&s_transaction);
    Failed(CHAR_TRANSACTION_SELL, 6);
    FrameId second = FrameGetChild(page, ERROR_CHILD);
    EXPECT_TRUE(second);
    EXPECT_NE(first, second) << "the earlier dialog is replaced";
    EXPECT_FALSE(FrameIsValid(first));
    VnTransactionIssued(&s_transaction);
    Done(CHAR_TRANSACTION_SELL);
    // The first answer cleared the flag, so this repeat must add no second sound.
    Done(CHAR_TRANSACTION_SELL);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"sound 144759"}));
    EXPECT_FALSE(s_transaction.issued);
}
