// The friend list under posted messages from the network layer (records of
// any length and content, among those of the four it reads) and the
// windows' own calls on the entries it holds. After each step the indexes
// and counts must agree with the entries.
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "friend/friendapi.h"

namespace {

const FriendCliRequests s_quiet = {
    [](const char16_t*, const char16_t*, uint32_t) {},
    [](const uint8_t*, const char16_t*, uint32_t) {},
    [](const uint8_t*, const char16_t*) {},
    [](uint32_t) {},
};

const uint32_t POSTED[] = {38, 38, 39, 40, 44, 44, 41, 45};
// Record sizes of 38, 39, 40 and 44, and a few around them.
const uint32_t SIZES[] = {104, 60, 56, 100, 0, 3, 59, 103, 200};

void Check() {
    uint32_t counts[FRIEND_CATEGORIES] = {};
    uint32_t index = 0;
    while (const FriendRecord* entry = FriendCliEnum(&index)) {
        if (entry->category >= FRIEND_CATEGORIES || entry->status > FRIEND_STATUS_NONE ||
            FriendCliGet(entry->friendId) != entry || FriendCliFindByName(entry->friendName) != entry ||
            !FriendCliFindByCharacterName(entry->characterName) || entry->friendName[FRIEND_NAME_UNITS - 1] ||
            entry->characterName[FRIEND_NAME_UNITS - 1])
            __builtin_trap();
        if (!entry->guid.IsZero() && !FriendCliFindByGuid(entry->guid))
            __builtin_trap();
        ++counts[entry->category];
    }
    for (uint32_t category = 0; category < FRIEND_CATEGORIES; ++category) {
        if (counts[category] != FriendCliGetCategoryCount(category))
            __builtin_trap();
    }
}

// The id of the n-th entry held, or 0.
uint32_t Nth(uint32_t n) {
    uint32_t index = 0, last = 0;
    while (const FriendRecord* entry = FriendCliEnum(&index)) {
        last = entry->friendId;
        if (!n--)
            break;
    }
    return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        FrameCreateRoot();
        FriendCliSetRequests(&s_quiet);
        return true;
    }();
    (void)s_ready;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    FriendCliReset();
    ByteReader in(data, size);
    while (in.Remaining() > 0) {
        const uint8_t pick = in.U8();
        if (pick < 200) {
            const uint32_t id = POSTED[pick % std::size(POSTED)];
            const uint32_t bytes = SIZES[in.U8() % std::size(SIZES)];
            std::vector<uint8_t> record(bytes, 0);
            // Names from a few short ones so that replies meet entries.
            for (uint32_t i = 0; i < bytes && in.Remaining() > 0; ++i)
                record[i] = in.U8() < 128 ? (uint8_t)('a' + in.U8() % 3) : in.U8();
            FriendCliOnPostedMessage(id, record.data(), bytes);
        } else {
            const uint32_t id = Nth(in.U8() % 8);
            const char16_t name[3] = {(char16_t)('a' + in.U8() % 3), (char16_t)('a' + in.U8() % 3), 0};
            switch (pick % 6) {
                case 0: FriendCliAdd(name, name, in.U8() % 6); break;
                case 1: if (id) FriendCliSetCategory(id, in.U8() % 5); break;
                case 2: if (id) FriendCliRemove(id); break;
                case 3: if (id) FriendCliRename(id, name); break;
                case 4: FriendCliSetStatus(in.U8() % FRIEND_STATUSES); break;
                default: FriendCliIsIgnored(name); break;
            }
        }
        Check();
    }
    FriendCliReset();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
