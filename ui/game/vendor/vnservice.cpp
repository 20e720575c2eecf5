/*
 * Keeps the single set of game callbacks that the pages share and matches transaction answers to
 * the page that asked. A page registers for both answers, marks its request issued and offers its
 * messages to VnTransactionOnMsg, which accepts an answer for its own service while the mark is
 * set.
 */
#include "ui/game/vendor/vnservice.h"

#include "base/rtl/byteio.h"
#include "engine/text/textapi.h"
#include "ui/dialog/uierrordlg.h"

namespace {

constexpr uint32_t TEXT_FAILED = 1084;

struct ErrorText {
    uint32_t failure;
    uint32_t text;
};
constexpr ErrorText s_errorTexts[] = {
    {1, 58771}, {3, 1083}, {5, 1085},   {6, 1086},   {7, 1088},   {8, 1089},   {9, 1087},   {10, 1055},
    {11, 1064}, {12, 1035}, {14, 1034}, {15, 1091}, {17, 1090}, {18, 1092}, {19, 1093},
};

VnServices s_services;

}  // namespace

uint32_t VnTransactionErrorText(uint32_t service, uint32_t failure) {
    // Failure 2 is the one code whose text depends on the service, so it is settled before the
    // table. Elsewhere 5 gives text 1085, and 4, which has no row, gives 1084.
    if (failure == 2) {
        if (service == CHAR_TRANSACTION_SET_ACCOUNT_NAME)
            return 58770;
        return service == CHAR_TRANSACTION_GUILD_REGISTER ? 1033 : TEXT_FAILED;
    }
    for (const ErrorText& row : s_errorTexts)
        if (row.failure == failure)
            return row.text;
    return TEXT_FAILED;
}

void VnSetServices(const VnServices* services) {
    // The set is copied, so the caller's struct need not outlive the call; null clears every
    // entry.
    s_services = services ? *services : VnServices{};
}

const VnServices& VnGetServices() {
    return s_services;
}

void VnTransactionRegister(FrameId page) {
    FrameRegisterMsg(page, VN_MSG_TRANSACTION_FAILED);
    FrameRegisterMsg(page, VN_MSG_TRANSACTION_DONE);
}

void VnTransactionIssued(VnTransaction* transaction) {
    transaction->issued = true;
}

bool VnTransactionOnMsg(FrameId page, VnTransaction* transaction, uint32_t msgId, uintptr_t first) {
    if (msgId != VN_MSG_TRANSACTION_FAILED && msgId != VN_MSG_TRANSACTION_DONE)
        return false;
    const auto* payload = reinterpret_cast<const uintptr_t*>(first);
    // Anything not meant for this page returns false, so the caller goes on handling the message.
    if (!payload || payload[0] != transaction->service || !transaction->issued)
        return false;
    // Cleared first, so a second answer to the same request is ignored.
    transaction->issued = false;
    if (msgId == VN_MSG_TRANSACTION_DONE) {
        if (s_services.playSound)
            s_services.playSound(VN_SOUND_TRANSACTION);
        return true;
    }
    if (FrameId old = FrameGetChild(page, transaction->errorChild))
        FrameDestroy(old);
    uint32_t text = VnTransactionErrorText(transaction->service, (uint32_t)payload[1]);
    UiErrorCreateDialogText(page, transaction->errorChild, TextMakeCoded(text), false, false);
    return true;
}

bool VnReadWords(uintptr_t payload, uint32_t count, uint32_t* out) {
    ByteReader reader(reinterpret_cast<const void*>(payload), (size_t)count * 4);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = reader.U32();
    return reader.Ok();
}
