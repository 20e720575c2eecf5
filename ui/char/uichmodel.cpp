/*
 * Keeps one displayable character: a composite built from an appearance, the model that comes with
 * it, an optional linked model and the animation state. All engine work goes through a replaceable
 * table of functions, in which an absent entry yields a zero result. Setting the appearance
 * creates or rebuilds composite and model, so it has to precede items and equipment.
 * UpdateAnimation then advances fade and time and gathers the graphics instances that GetModels
 * and GetHeightRange use. Lifetime is by reference count, and a single file-wide pointer records
 * which character is the controlled player.
 */
#include "ui/char/uichmodel.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "ui/char/uichsummary.h"

namespace {

const UiChModelServices s_none = {};
const UiChModelServices* s_services = &s_none;

// An absent function gives a value-initialized result: null, 0 or false. Its arguments are then
// not evaluated either, so a nested CHMODEL_CALL inside them does not run.
#define CHMODEL_CALL(fn, ...) (s_services->fn ? s_services->fn(__VA_ARGS__) : decltype(s_services->fn(__VA_ARGS__))())

UiChModel* s_controlled = nullptr;

// A 0 means the mood has no animation of its own: moods 0 and 2 start with an empty list, and
// PlaySequence falls back to IDLE_MOOD for them.
constexpr uint32_t DEFAULT_MOODS[UI_CH_MODEL_MOODS] = {0, 0x8985FC38, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83};
constexpr uint32_t IDLE_MOOD = 1;
constexpr uint32_t DYE_COLOURS = 8;
constexpr uint32_t STARTER_ITEM_TYPES = 4;
// Appearance slots: profession (4 bits at 20) and body size (signed 4
// bits at 1).
constexpr uint32_t PROFESSION_SHIFT = 20;
constexpr uint32_t SIZE_SHIFT = 1;
constexpr uint32_t SIZE_MASK = 0xFu << SIZE_SHIFT;
// In variant units per second: a full fade between 0 and 1 takes a quarter of a second.
constexpr float FADE_RATE = 4;

// Replaces only bits 1 to 4. With appearance 0x00812345, size -8 gives 0x00812351 and size 7 gives
// 0x0081234f; the mask with 0xF turns the negative size into its four-bit form.
uint32_t WithSize(uint32_t appearance, int32_t size) {
    return (appearance & ~SIZE_MASK) | (((uint32_t)size & 0xF) << SIZE_SHIFT);
}

}  // namespace

// Only the pointer is kept, so the table must outlive its use; null goes back to the empty table.
void UiChModelSetServices(const UiChModelServices* services) {
    s_services = services ? services : &s_none;
}

const UiChModelServices& UiChModelGetServices() {
    return *s_services;
}

UiChModel::UiChModel() {
    for (uint32_t mood = 0; mood < UI_CH_MODEL_MOODS; ++mood)
        if (DEFAULT_MOODS[mood])
            m_sequence[mood].push_back(DEFAULT_MOODS[mood]);
}

// The order matters: the controlled player is withdrawn while its composite is still open, and the
// linked model is detached while both models still exist. The count must be zero by now, so a
// referenced object may only go through Release.
UiChModel::~UiChModel() {
    if (s_controlled == this) {
        CHMODEL_CALL(compositeSetControlledPlayer, nullptr);
        s_controlled = nullptr;
    }
    CloseModels();
    if (m_linked && m_model)
        CHMODEL_CALL(modelUnlink, m_model, CHMODEL_CALL(modelAttachId, m_linked), m_linked);
    if (m_composite)
        CHMODEL_CALL(compositeClose, m_composite);
    if (m_model)
        CHMODEL_CALL(modelClose, m_model);
    if (m_linked)
        CHMODEL_CALL(modelClose, m_linked);
    ASSERT(!m_refCount);
}

void UiChModel::AddRef() {
    ++m_refCount;
}

// Dropping the last reference deletes the object, so the caller must not touch it afterwards.
void UiChModel::Release() {
    ASSERTMSG(m_refCount > 0, "prevCount");
    if (--m_refCount == 0)
        delete this;
}

// The handles in m_models belong to this object. Those handed out by UpdateAnimation and GetModels
// are duplicates and are not affected.
void UiChModel::CloseModels() {
    for (UiChHandle h : m_models)
        CHMODEL_CALL(grModelClose, h);
    m_models.clear();
}

// First tries to change the existing composite in place, which keeps the model and its animation.
// Only when that is refused, or there is no composite yet, are both built anew.
void UiChModel::SetAppearance(uint32_t appearance) {
    m_appearance = appearance;
    if (m_composite && CHMODEL_CALL(compositeSetAppearance, m_composite, appearance, nullptr))
        return;
    if (m_composite)
        CHMODEL_CALL(compositeClose, m_composite);
    UiChHandle model = nullptr;
    m_composite = CHMODEL_CALL(compositePlayerCreate, UI_CH_MODEL_COMPOSITE_FLAGS, UI_CH_MODEL_COMPOSITE_RESOLUTION,
                               appearance, m_position, &model, nullptr);
    // The appearance comes from the account's record: one the composites
    // cannot build leaves the character without a model, not the program
    // stopped.
    if (!m_composite || !model) {
        LogMsg(LOG_WARNING, "Character model: no composite for appearance %08x", appearance);
        // Creation may have delivered just one of the two, so each is closed on its own.
        if (m_composite)
            CHMODEL_CALL(compositeClose, m_composite);
        if (model)
            CHMODEL_CALL(modelClose, model);
        m_composite = nullptr;
        if (m_model) {
            // The linked model is detached but m_linked stays held, so a later appearance that can
            // be built links it again.
            if (m_linked)
                CHMODEL_CALL(modelUnlink, m_model, CHMODEL_CALL(modelAttachId, m_linked), m_linked);
            CHMODEL_CALL(modelClose, m_model);
            m_model = nullptr;
        }
        CloseModels();
        return;
    }
    if (s_controlled == this)
        CHMODEL_CALL(compositeSetControlledPlayer, m_composite);
    // A linked model follows the character onto its new model.
    const uint32_t attach = m_linked ? CHMODEL_CALL(modelAttachId, m_linked) : 0;
    // The old model is unlinked before it is closed, and m_model is replaced before PlaySequence,
    // which works on m_model. The new model starts in the idle mood at time 0.
    if (m_model) {
        if (m_linked)
            CHMODEL_CALL(modelUnlink, m_model, attach, m_linked);
        CHMODEL_CALL(modelClose, m_model);
        m_model = model;
        PlaySequence(IDLE_MOOD, 2);
        CHMODEL_CALL(modelAnimate, m_model, m_animationTime, &m_models);
    } else {
        m_model = model;
        PlaySequence(IDLE_MOOD, 0);
    }
    if (m_linked)
        CHMODEL_CALL(modelLink, m_model, attach, m_linked);
    CHMODEL_CALL(modelSetPositionForward, m_model, m_position, m_forward);
    // Drops the instances gathered from the old model and by the animate call above; m_models
    // stays empty until the next UpdateAnimation.
    CloseModels();
}

void UiChModel::SetItem(uint32_t compositeId, uint32_t dye, uint32_t flags) {
    ASSERTMSG(m_composite, "m_composite");
    // Summary items are 16-bit ids and dyes with an 8-bit extra, the tint.
    CHMODEL_CALL(compositeSetItem, m_composite, compositeId, (uint16_t)dye, (uint8_t)flags);
}

void UiChModel::ClearItems() {
    ASSERTMSG(m_composite, "m_composite");
    CHMODEL_CALL(compositeClearItems, m_composite);
}

// Replaces all items with the starter set of the chapter and the current profession. SetAppearance
// must have succeeded before, as ClearItems asserts a composite.
void UiChModel::EquipStarterItems(uint32_t chapter, uint32_t dye) {
    ClearItems();
    uint32_t colours[DYE_COLOURS];
    uint32_t count = 0;
    // Collects colours until the table ends or eight are held.
    while (count < DYE_COLOURS && CHMODEL_CALL(dyeColour, count, &colours[count]))
        ++count;
    // A dye that is not among the offered colours is replaced by a random one of them. With no
    // colours at all the given dye stays, which also avoids a remainder by zero.
    if (count && std::find(colours, colours + count, dye) == colours + count)
        dye = colours[CHMODEL_CALL(random) % count];
    // Appearance 0x00812345 gives profession 8. An item type for which the lookup fails is
    // skipped.
    const uint32_t profession = (m_appearance >> PROFESSION_SHIFT) & 0xF;
    for (uint32_t type = 0; type < STARTER_ITEM_TYPES; ++type) {
        uint32_t id = 0, flags = 0;
        if (CHMODEL_CALL(starterItem, chapter, profession, type, &id, &flags))
            CHMODEL_CALL(compositeSetItem, m_composite, id, (uint16_t)dye, (uint8_t)flags);
    }
}

void UiChModel::EquipSlot(uint32_t value, uint32_t slot) {
    ASSERTMSG(slot < UI_CH_MODEL_EQUIP_SLOTS, "slot < arrsize(m_equipment)");
    ASSERTMSG(m_composite, "m_composite");
    ASSERTMSG(m_model, "m_model");
    // Stored before the call, because the function receives the whole equipment array and slot
    // only names the entry that changed.
    m_equipment[slot] = value;
    CHMODEL_CALL(uiCharModelEquipSlot, m_composite, m_model, m_equipment, nullptr, slot, 0);
}

// Both vectors are kept even without a model, since SetAppearance applies them to the next one it
// creates.
void UiChModel::SetPosition(const float position[3], const float forward[3]) {
    std::copy(position, position + 3, m_position);
    std::copy(forward, forward + 3, m_forward);
    if (m_model)
        CHMODEL_CALL(modelSetPositionForward, m_model, m_position, m_forward);
}

void UiChModel::SetSequenceAnims(uint32_t mood, uint32_t count, const uint32_t* ids) {
    ASSERTMSG(mood < UI_CH_MODEL_MOODS, "sequence < arrsize(m_sequence)");
    // A count of 0 empties the mood, which then plays the idle animation. The idle mood itself
    // must not be empty when it is needed as that fallback.
    m_sequence[mood].assign(ids, ids + count);
}

void UiChModel::PlaySequence(uint32_t mood, uint32_t playFlags) {
    ASSERTMSG(mood < UI_CH_MODEL_MOODS, "sequence < arrsize(m_sequence)");
    uint32_t id;
    // Chance acts twice: here it picks one of the mood's ids, and below one of the model's
    // sequences for that id. A find of 3 starting at 12 gives index 12, 13 or 14; a find of none
    // gives index 0.
    if (!m_sequence[mood].empty()) {
        id = m_sequence[mood][CHMODEL_CALL(random) % m_sequence[mood].size()];
    } else {
        ASSERTMSG(!m_sequence[IDLE_MOOD].empty(), "m_sequence[1].Count()");
        id = m_sequence[IDLE_MOOD][0];
    }
    if (!m_model)
        return;
    uint32_t count = 0, start = 0;
    CHMODEL_CALL(modelFindSequences, m_model, id, &count, &start);
    m_sequenceIndex = count ? start + CHMODEL_CALL(random) % count : 0;
    m_sequenceLength = CHMODEL_CALL(modelSequenceLength, m_model, m_sequenceIndex);
    m_animationTime = 0;
    CHMODEL_CALL(modelPlaySequence, m_model, m_sequenceIndex, playFlags);
}

void UiChModel::UpdateAnimation(float seconds, std::vector<UiChHandle>* out) {
    // The instances of the previous update end here, even when there is no model left to animate.
    CloseModels();
    if (!m_model)
        return;
    if (m_currentVariant != m_targetVariant) {
        // At 0.05 seconds the step is 0.2, so a fade up from 0 sends 51 of 255. The min and max
        // stop exactly at the target, which is what lets the inequality above end the fade.
        const float step = FADE_RATE * seconds;
        if (m_currentVariant < m_targetVariant)
            m_currentVariant = std::min(m_targetVariant, m_currentVariant + step);
        else
            m_currentVariant = std::max(m_targetVariant, m_currentVariant - step);
        CHMODEL_CALL(modelSetMaterialVariant, m_model, (uint32_t)std::lround(m_currentVariant * 255));
    }
    m_animationTime += seconds;
    // A fully faded character still counts time but produces no instances, so m_models stays empty
    // and out gets nothing.
    if (m_currentVariant == 0)
        return;
    // Bit 0 is used up by the first visible update, which jumps to a random point in the first
    // half of the sequence: a draw of 30 with a length of 2 seconds gives 0.6. The jump replaces
    // the elapsed time passed to modelAnimate.
    if (m_flags & 1) {
        m_flags &= ~1u;
        seconds = (float)(CHMODEL_CALL(random) % 50) * 0.01f * m_sequenceLength;
        m_animationTime = seconds;
    }
    CHMODEL_CALL(modelAnimate, m_model, seconds, &m_models);
    if (out)
        for (UiChHandle h : m_models)
            out->push_back(CHMODEL_CALL(grModelDuplicate, h));
}

// Appends duplicates without clearing the list; the caller has to close them.
void UiChModel::GetModels(std::vector<UiChHandle>* out) const {
    ASSERTMSG(out, "models");
    for (UiChHandle h : m_models)
        out->push_back(CHMODEL_CALL(grModelDuplicate, h));
}

float UiChModel::GetScale() const {
    return m_model ? CHMODEL_CALL(modelGetScale, m_model) : 1.0f;
}

// Gives the current height and the heights the character would have at the smallest and largest
// body size. The results stay 0 until the model is loaded and an update has gathered instances.
void UiChModel::GetHeightRange(float range[2], float* height) {
    range[0] = range[1] = 0;
    *height = 0;
    if (!m_composite || !m_model || !CHMODEL_CALL(modelIsLoaded, m_model) || m_models.empty())
        return;
    float smallest = 0, largest = 0;
    CHMODEL_CALL(compositeSetAppearance, m_composite, WithSize(m_appearance, -8), &smallest);
    CHMODEL_CALL(compositeSetAppearance, m_composite, WithSize(m_appearance, 7), &largest);
    // The two calls above really changed the composite to sizes -8 and 7 to read their factors, so
    // the true appearance has to be put back before anything else uses it.
    CHMODEL_CALL(compositeSetAppearance, m_composite, m_appearance, nullptr);
    const float h = CHMODEL_CALL(grModelsHeight, m_models.data(), (uint32_t)m_models.size());
    const float scale = GetScale();
    *height = h;
    // A scale of 0 or less (or not a number) frames as nothing.
    if (!(scale > 0))
        return;
    // Dividing by the current scale removes the present size from the measured height. With h 72,
    // scale 0.9 and a smallest factor of 0.8, the lower end is 64.
    range[0] = smallest * h / scale;
    range[1] = largest * h / scale;
}

void UiChModel::FindAttachPoints(uint32_t key, TArray<Coord3f>* positions, TArray<Coord3f>* directions) const {
    if (m_model && CHMODEL_CALL(modelIsLoaded, m_model))
        CHMODEL_CALL(modelFindAttachPoints, m_model, key, positions, directions);
}

// Holds at most one linked model, and keeps it only if there is a character model and the file is
// loaded at once; otherwise the new handle is closed and nothing is linked.
void UiChModel::Link(uint32_t fileId) {
    ASSERTMSG(!m_linked, "!m_linked");
    UiChHandle linked = CHMODEL_CALL(modelCreate, fileId);
    if (!linked)
        return;
    if (m_model && CHMODEL_CALL(modelIsLoaded, linked)) {
        m_linked = linked;
        CHMODEL_CALL(modelLink, m_model, CHMODEL_CALL(modelAttachId, linked), linked);
        return;
    }
    LogMsg(LOG_NOTE, "Character model: linked model %u not loaded; dropped", fileId);
    CHMODEL_CALL(modelClose, linked);
}

void UiChModel::UpdateHighlight() {
    if (!m_model)
        return;
    if (m_highlight)
        CHMODEL_CALL(modelAddTextureId, m_model, UI_CH_MODEL_HIGHLIGHT_TEXTURE);
    else
        CHMODEL_CALL(modelRemoveTextureId, m_model, UI_CH_MODEL_HIGHLIGHT_TEXTURE);
}

// Takes the role over from any other character. From then on SetAppearance passes each rebuilt
// composite on, and the destructor withdraws it only if this object still has the role.
void UiChModel::MakeControlled() {
    s_controlled = this;
    CHMODEL_CALL(compositeSetControlledPlayer, m_composite);
}

// Returns a model holding one reference, which the caller gives back with Release, or null when
// composites are not available. An appearance that cannot be built still returns an object, but
// one without composite or items.
UiChModel* UiChModelCreateFor(const uint8_t* summary, uint32_t bytes) {
    if (!s_services->compositePlayerCreate)
        return nullptr;
    UiCharSummary s;
    s.Decode(bytes, summary, nullptr);  // one that does not decode stands as appearance 0
    auto* model = new UiChModel;
    model->AddRef();
    model->SetAppearance(s.appearance);
    // The record is the account's: an item without a composite id would
    // stop the composites.
    if (model->Composite())
        for (const UiCharSummaryItem& item : s.items) {
            if (!item.compositeId) {
                LogMsg(LOG_WARNING, "Character model: summary item without a composite id; dropped");
                continue;
            }
            model->SetItem(item.compositeId, item.dye, item.flags);
        }
    model->RandomizePhase();
    return model;
}
