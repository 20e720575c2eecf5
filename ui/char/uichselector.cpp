/*
 * Keeps the characters on offer as a row of cards and draws a bar across the frame. Each entry
 * exists twice, as a Card here and as an entry of the carousel child, matched by index alone, so
 * both grow and empty together and a removed card leaves its slot behind. Messages reach the
 * instance through UiCharSelectorProc, render passes draw the portraits the carousel asks for, and
 * a choice made in the carousel goes up to the parent with its name and index.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frupdate.h"
#include "ui/char/uichcards.h"
#include "ui/char/uichint.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichportrait.h"
#include "ui/char/uichselect.h"
#include "ui/char/uichsummary.h"
#include "ui/controls/uictlinstance.h"

namespace {

// Map numbers from here up are not looked up; such a character gets the unknown region's art.
constexpr uint32_t MISSIONS = 877;
constexpr uint32_t NAME_UNITS = GC_CHARACTER_NAME_UNITS;
// The carousel's notification of a chosen card: {double click, index}.
constexpr uint32_t CARDS_NOTIFY_CHOSEN = 7;

// Art 200570 is 1024 x 512; its cap ends at u = 0.98046875.
constexpr float BAR_ART_WIDTH = 1024, BAR_ART_HEIGHT = 512;
// That is texel 1004 of 1024, and its column is also the one stretched over the middle of the bar.
constexpr float BAR_CAP_U = 0.98046875f;
// Blended (operation 7), clamped layer flags 0x180 (the frame adds 0x12).
constexpr uint32_t BAR_TEX_OP = 7, BAR_LAYER_FLAGS = 0x180;

void PaintBar(FrameId id, const FramePaintMsg* paint) {
    if (!paint || !(paint->layers & (1u << UI_CHSELECTOR_BAR_LAYER)))
        return;
    char16_t name[3];
    FileIdToName(UI_CHSELECTOR_BAR_ART, name);
    HGrMaterial material = FrameArtMaterial(name, BAR_TEX_OP, BAR_LAYER_FLAGS);
    if (!material)
        return;
    UiCharSelectorBarQuad quads[3];
    UiCharSelectorBarQuads(paint->width, paint->height, quads);
    for (const UiCharSelectorBarQuad& q : quads) {
        // The first and last texel rows are left out, so v runs from 1/512 to 511/512. The u
        // extent is zero for the middle piece and negative for the mirrored right one.
        const Coord2f pos = {q.u0, 1 / BAR_ART_HEIGHT}, size = {q.u1 - q.u0, (BAR_ART_HEIGHT - 2) / BAR_ART_HEIGHT};
        FrameAddContentQuad(id, &q.rect, material, &pos, &size, UI_CHSELECTOR_BAR_LAYER, nullptr);
    }
    // The material is fetched anew on each paint, so its handle is closed each time too.
    HandleCloseSafe(material);
}

constexpr uint32_t REGION_ART[UI_CHSELECTOR_REGIONS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420, 164408, 164416, 164412, 256676, 256674,
    256670, 256672, 256678, 283980, 283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400};

// Owns a copy of the character's record, one reference on the model and the background handle;
// CharSelector::Release gives the last two back.
struct Card {
    GcCharacterSummary info = {};
    UiChModel* model = nullptr;
    uint32_t regionArt = 0;
    HGrModel background = nullptr;  // the region art the portrait stands on
};

class CharSelector : public UiControlInstance {
public:
    ~CharSelector() override { Clear(); }
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    int32_t Message(uint32_t msg, uintptr_t first, uintptr_t second);
    void Render();

private:
    FrameId Cards() const { return FrameGetChild(m_frameId, UI_CHSELECTOR_CARDS); }
    int32_t Find(const char16_t* name) const;
    void Add(const UiCharSelectorAdd* add);
    void Release(uint32_t index);
    void Clear();

    // Slot i belongs to carousel entry i. A null slot is an entry without a character, either
    // added that way or emptied by a removal.
    std::vector<Card*> m_cards;
    UiCharPortraits m_portraits;
};

void CharSelector::OnCreate(uintptr_t) {
    if (FrameProc proc = UiCharSelectGetServices().cardsProc)
        FrameCreate(m_frameId, 0x80, UI_CHSELECTOR_CARDS, proc, const_cast<void*>(UiCharSelectGetServices().cardsParam),
                    nullptr);
    FrameRegisterMsg(m_frameId, FRAME_MSG_RENDER);
    m_portraits.Create();
}

// Polls the carousel on each render pass and draws only the cards it wants a new picture of. Null
// slots and cards without a model are passed over before it is asked.
void CharSelector::Render() {
    const FrameId cards = Cards();
    if (!cards || !m_portraits.On() || !FrameIsVisible(m_frameId))
        return;
    for (uint32_t i = 0; i < m_cards.size(); ++i) {
        const Card* card = m_cards[i];
        if (!card || !card->model || !UICH_CALL(cardsNeedsPicture, cards, i))
            continue;
        const uint32_t target = m_portraits.Next();
        UiCharPortraitRender(m_portraits.Target(target), card->model, card->background,
                             UiCharSelectGetServices().modelViewSet);
        // The material must come from the target just drawn, hence the shared number, and must go
        // to the same index as the card.
        UICH_CALL(cardsSetMaterial, cards, i, m_portraits.Material(target));
    }
}

// Returns the first slot holding the name, or -1. A null or empty name never matches, which lets a
// select message with no name clear the selection.
int32_t CharSelector::Find(const char16_t* name) const {
    for (uint32_t i = 0; name && name[0] && i < m_cards.size(); ++i)
        if (m_cards[i] && !StrCmp(m_cards[i]->info.name, name, NAME_UNITS))
            return (int32_t)i;
    return -1;
}

// A null argument or one without a record still makes an entry: a null slot here and the unknown
// region's art in the carousel.
void CharSelector::Add(const UiCharSelectorAdd* add) {
    Card* card = nullptr;
    uint32_t art = UiCharSelectorRegionArt(UI_CHSELECTOR_REGION_UNKNOWN);
    if (add && add->info) {
        card = new Card;
        card->info = *add->info;
        // The copied name may fill the whole array, and Find and the notification need it
        // terminated.
        card->info.name[NAME_UNITS - 1] = 0;
        card->model = add->model;
        // The card outlives this call, so it holds its own reference until Release.
        if (card->model)
            card->model->AddRef();
        UiCharSummary s;
        uint32_t region = UI_CHSELECTOR_REGION_UNKNOWN, nameText = 0;
        // The length is clamped to the array the record carries. The region is looked up only for
        // a decoded summary with a map below MISSIONS, and is set back to unknown if the lookup
        // fails, whatever it wrote.
        if (s.Decode(std::min<uint32_t>(card->info.dataBytes, GC_CHARACTER_DATA_BYTES), card->info.data, nullptr) &&
            s.map < MISSIONS && !UICH_CALL(mapInfo, s.map, &nameText, &region))
            region = UI_CHSELECTOR_REGION_UNKNOWN;
        card->regionArt = art = UiCharSelectorRegionArt(region);
        card->background = UiCharPortraitCreateBackground(card->regionArt);
    }
    // Pushed even when null, since skipping it would shift each later index against the carousel.
    m_cards.push_back(card);
    if (FrameId cards = Cards())
        UICH_CALL(cardsAdd, cards, art);
}

// Empties the slot but does not erase it, so the cards behind it keep their indices. The index
// must be in range; an already empty slot is left alone.
void CharSelector::Release(uint32_t index) {
    Card* card = m_cards[index];
    if (!card)
        return;
    if (card->model)
        card->model->Release();
    HandleCloseSafe(card->background);
    delete card;
    m_cards[index] = nullptr;
}

void CharSelector::Clear() {
    for (uint32_t i = 0; i < m_cards.size(); ++i)
        Release(i);
    m_cards.clear();
}

void CharSelector::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    if (rec->controlId != UI_CHSELECTOR_CARDS || rec->notifyId != CARDS_NOTIFY_CHOSEN || !rec->notifyParam)
        return;
    // The parameter points to two 32-bit values, the double click flag at byte 0 and the index at
    // byte 4.
    const auto* bytes = reinterpret_cast<const uint8_t*>(rec->notifyParam);
    const uint32_t activate = ByteLoadU32(bytes);
    const uint32_t index = ByteLoadU32(bytes + 4);
    ASSERTMSG(index < m_cards.size(), "index < m_cards.Count()");
    Card* card = m_cards[index];
    // The choice lives on the stack and its name points into the card, so a receiver that needs
    // either after the notification must copy it. An empty slot gives a null name with a valid
    // index.
    UiCharSelectorChoice choice = {card ? card->info.name : nullptr, activate, (int32_t)index};
    FrameNotify(m_frameId, UI_CHSELECTOR_NOTIFY_CHOSEN, 0, (uintptr_t)&choice);
}

int32_t CharSelector::Message(uint32_t msg, uintptr_t first, uintptr_t second) {
    const FrameId cards = Cards();
    switch (msg) {
        case UI_CHSELECTOR_MSG_ADD:
            Add(reinterpret_cast<const UiCharSelectorAdd*>(first));
            return 0;
        case UI_CHSELECTOR_MSG_CLEAR:
            if (cards)
                UICH_CALL(cardsClear, cards);
            Clear();
            return 0;
        case UI_CHSELECTOR_MSG_SELECT:
            if (cards)
                UICH_CALL(cardsSelect, cards, Find(reinterpret_cast<const char16_t*>(first)));
            return 0;
        case UI_CHSELECTOR_MSG_GET_SELECTED: {
            auto* out = reinterpret_cast<int32_t*>(second);
            ASSERTMSG(out, "selected");
            *out = cards && UiCharSelectGetServices().cardsSelected ? UICH_CALL(cardsSelected, cards) : -1;
            // An index with no slot here is reported as no selection.
            if (*out >= (int32_t)m_cards.size())
                *out = -1;
            return 0;
        }
        case UI_CHSELECTOR_MSG_REMOVE: {
            const int32_t index = Find(reinterpret_cast<const char16_t*>(first));
            if (index < 0)
                return 0;
            // The carousel entry stays as well and goes back to the shared art, so with three
            // cards, removing index 1 leaves the last one at index 2.
            Release((uint32_t)index);
            if (cards)
                UICH_CALL(cardsShowShared, cards, (uint32_t)index);
            return 0;
        }
        case UI_CHSELECTOR_MSG_RENAME: {
            const auto* record = reinterpret_cast<const UiCharRenameRecord*>(first);
            const int32_t index = record ? Find(record->oldName) : -1;
            if (index >= 0) {
                // Only the name changes; slot, model and background stay, so the carousel needs no
                // call.
                std::memcpy(m_cards[index]->info.name, record->newName, sizeof(record->newName));
                m_cards[index]->info.name[NAME_UNITS - 1] = 0;
            }
            return 0;
        }
        default:
            return 0;
    }
}

}  // namespace

void UiCharSelectorBarQuads(float width, float height, UiCharSelectorBarQuad out[3]) {
    float cap = UI_CHSELECTOR_BAR_CAP, capU = BAR_CAP_U;
    // Too narrow for both caps: each takes half and shows its art cut short
    // at the same texel scale, so the picture does not stretch.
    if (width < 2 * UI_CHSELECTOR_BAR_CAP) {
        // At a width of one cap, each side gets half a cap and capU becomes 0.490234375. A
        // negative width counts as 0.
        cap = std::max(width, 0.0f) / 2;
        capU = BAR_CAP_U * cap / UI_CHSELECTOR_BAR_CAP;
    }
    const float y0 = height - UI_CHSELECTOR_BAR_HEIGHT, x2 = std::max(width, 0.0f);
    // Left cap, middle, right cap. The middle keeps u fixed at capU, repeating one column, and the
    // right cap runs u backwards to mirror the left. When the caps are cut short the middle has no
    // width.
    out[0] = {{0, y0, cap, height}, 1 / BAR_ART_WIDTH, capU};
    out[1] = {{cap, y0, x2 - cap, height}, capU, capU};
    out[2] = {{x2 - cap, y0, x2, height}, capU, 0};
}

uint32_t UiCharSelectorRegionArt(uint32_t region) {
    return REGION_ART[region < UI_CHSELECTOR_REGIONS ? region : UI_CHSELECTOR_REGION_UNKNOWN];
}

int32_t UiCharSelectorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // No return here: the base procedure still gets the paint message after the bar is added.
    if (hdr->msgId == FRAME_MSG_PAINT && hdr->frameId)
        PaintBar(hdr->frameId, reinterpret_cast<const FramePaintMsg*>(first));
    if (hdr->msgId == FRAME_MSG_RENDER && hdr->param && *hdr->param) {
        static_cast<CharSelector*>(static_cast<UiControlInstance*>(*hdr->param))->Render();
        return 0;
    }
    // The range test relies on the selector's messages being numbered without foreign ones between
    // ADD and RENAME. Without an instance they fall through to the base procedure.
    if (hdr->msgId >= UI_CHSELECTOR_MSG_ADD && hdr->msgId <= UI_CHSELECTOR_MSG_RENAME && hdr->param && *hdr->param)
        return static_cast<CharSelector*>(static_cast<UiControlInstance*>(*hdr->param))
            ->Message(hdr->msgId, first, second);
    return UiCtlInstanceProc<CharSelector>(hdr, first, second);
}
