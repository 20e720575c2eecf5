// Feat sets: the client asks (139), the server sends the records (401) and
// closes the set (402); a closed set answers repeated requests for a minute.
#include "base/rtl/time.h"
#include "mission/cli/mscliint.h"

namespace {

constexpr uint32_t MSG_FEATS_REQUEST = 139;

// Cuts a to 16 bits and b to 8, the widths the request record carries: a = 0x10005 with b = 0x102
// gives 0x00050002, the same set as a = 5 with b = 2.
uint32_t Key(uint32_t a, uint32_t b) {
    return ((a & 0xFFFF) << 16) | (b & 0xFF);
}

// The payload is on the stack, so a receiver may read it only during the broadcast.
void Post(uint32_t a, uint32_t b) {
    const uint32_t payload[2] = {a, b};
    MissionCliBroadcast(MISSION_UI_FEATS, (uintptr_t)payload);
}

}  // namespace

void MissionCliFeatAdd(uint32_t a, uint32_t smallValue, uint32_t b, uint32_t index, uint32_t value,
                       const char16_t* text, uint32_t subTextCount, const char16_t* const* subTexts) {
    // The index is a byte on the wire.
    if (index > 0xFF)
        return;
    MissionFeatSet& set = MissionCliGetContext()->displays.feats[Key(a, b)];
    set.a = a;
    set.b = b;
    // A record for a closed set starts it again.
    if (set.complete) {
        set.records.clear();
        set.complete = 0;
    }
    auto feat = std::make_unique<MissionFeat>();
    feat->a = a;
    feat->smallValue = smallValue;
    feat->b = b;
    feat->index = index;
    feat->value = value;
    // Texts past the eighth are dropped, which keeps the loops below inside subTexts.
    feat->subTextCount = subTextCount < MISSION_FEAT_SUB_TEXTS ? subTextCount : MISSION_FEAT_SUB_TEXTS;
    // Offsets, not pointers: each append to block may move its buffer.
    std::vector<size_t> starts;
    feat->block = text ? text : u"";
    feat->block.push_back(0);
    for (uint32_t i = 0; i < feat->subTextCount; ++i) {
        starts.push_back(feat->block.size());
        feat->block += subTexts[i] ? subTexts[i] : u"";
        feat->block.push_back(0);
    }
    // Pointers are taken after the last append. The feat stays behind its unique_ptr from here on,
    // so resizing records doesn't move block.
    feat->text = feat->block.c_str();
    for (uint32_t i = 0; i < feat->subTextCount; ++i)
        feat->subTexts[i] = feat->block.c_str() + starts[i];
    // Records may arrive in any order. Index 3 in an empty set leaves 0 to 2 null, and
    // MissionCliGetFeat returns null for them.
    if (index >= set.records.size())
        set.records.resize(index + 1);
    set.records[index] = std::move(feat);
}

void MissionCliFeatComplete(uint32_t a, uint32_t b) {
    auto& feats = MissionCliGetContext()->displays.feats;
    auto found = feats.find(Key(a, b));
    if (found == feats.end())
        return;
    MissionFeatSet& set = found->second;
    // Still closed means no record came since the last close, so the new answer is empty.
    if (set.complete)
        set.records.clear();
    set.complete = 1;
    set.completeTime = TimeGet();
    Post(a, b);
}

void MissionCliRequestFeats(uint32_t a, uint32_t b) {
    const auto& feats = MissionCliGetContext()->displays.feats;
    auto found = feats.find(Key(a, b));
    // Unsigned subtraction keeps the age right when TimeGet wraps. An age of 59999 reuses the set;
    // 60000 asks the server.
    if (found != feats.end() && found->second.completeTime &&
        TimeGet() - found->second.completeTime < MISSION_FEAT_REUSE_MS) {
        Post(a, b);
        return;
    }
    const uint32_t record[3] = {MSG_FEATS_REQUEST, a & 0xFFFF, b & 0xFF};
    MissionCliSend(sizeof(record), record);
}

// The set keeps ownership: a new record at this index, a restart or a reset frees the feat and its
// texts.
const MissionFeat* MissionCliGetFeat(uint32_t a, uint32_t b, uint32_t index) {
    const auto& feats = MissionCliGetContext()->displays.feats;
    auto found = feats.find(Key(a, b));
    if (found == feats.end() || index >= found->second.records.size())
        return nullptr;
    return found->second.records[index].get();
}

void MissionCliDisplaysReset(MissionDisplays* displays) {
    displays->clock.reset();
    for (auto& bar : displays->bars)
        bar.reset();
    displays->barOrder.clear();
    displays->feats.clear();
}
