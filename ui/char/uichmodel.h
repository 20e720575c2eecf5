// One character standing in a pregame scene: its player composite and
// animated model, an optional linked model, a fade of its material variant,
// where it stands and seven moods of idle animations it picks from. The
// character select makes one per listed character; the pregame and the
// selector's cards each hold a reference. The composite and model modules
// are reached through services, so the object runs on stand-ins.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

using UiChHandle = void*;

struct UiChModelServices {
    // Player composites, as the composite module names and takes them (its
    // handles closed with HandleClose): a new one with a new handle to its
    // animated model and its scale (outputs may be null); applying an
    // appearance in place, false when it needs a new composite (the scale
    // out may be null); an item with its dye and tint.
    UiChHandle (*compositePlayerCreate)(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                        const float position[3], UiChHandle* model, float* scale);
    bool (*compositeSetAppearance)(UiChHandle composite, uint32_t appearance, float* scale);
    void (*compositeSetItem)(UiChHandle composite, uint32_t compositeId, uint16_t dye, uint8_t tint);
    void (*compositeClearItems)(UiChHandle composite);
    void (*compositeSetControlledPlayer)(UiChHandle composite);  // null: none
    void (*compositeClose)(UiChHandle composite);
    // Puts one equipment slot's item on the composite (the hands together);
    // dyes may be null.
    void (*uiCharModelEquipSlot)(UiChHandle composite, UiChHandle model, const uint32_t items[9],
                                 const uint32_t* dyes, uint32_t slot, uint32_t flags);
    // Animated models.
    UiChHandle (*modelCreate)(uint32_t fileId);
    bool (*modelIsLoaded)(UiChHandle model);
    void (*modelClose)(UiChHandle model);
    uint32_t (*modelAttachId)(UiChHandle model);
    void (*modelLink)(UiChHandle parent, uint32_t attachId, UiChHandle child);
    void (*modelUnlink)(UiChHandle parent, uint32_t attachId, UiChHandle child);
    void (*modelFindSequences)(UiChHandle model, uint32_t animationId, uint32_t* count, uint32_t* start);
    float (*modelSequenceLength)(UiChHandle model, uint32_t sequence);
    void (*modelPlaySequence)(UiChHandle model, uint32_t sequence, uint32_t playFlags);
    void (*modelAnimate)(UiChHandle model, float seconds, std::vector<UiChHandle>* grModels);
    void (*modelSetMaterialVariant)(UiChHandle model, uint32_t variant);
    void (*modelSetPositionForward)(UiChHandle model, const float position[3], const float forward[3]);
    float (*modelGetScale)(UiChHandle model);
    void (*modelFindAttachPoints)(UiChHandle model, uint32_t key, TArray<Coord3f>* positions,
                                  TArray<Coord3f>* directions);
    void (*modelAddTextureId)(UiChHandle model, uint32_t id);
    void (*modelRemoveTextureId)(UiChHandle model, uint32_t id);
    // Graphics models the animation step hands out.
    UiChHandle (*grModelDuplicate)(UiChHandle grModel);
    void (*grModelClose)(UiChHandle grModel);
    // The z extent of the models' bounding cylinder.
    float (*grModelsHeight)(const UiChHandle* grModels, uint32_t count);
    // The constant tables: dye colours (false past the last) and starter
    // items (false where none).
    bool (*dyeColour)(uint32_t index, uint32_t* colour);
    bool (*starterItem)(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* compositeId, uint32_t* flags);
    uint32_t (*random)();
};
void UiChModelSetServices(const UiChModelServices* services);
const UiChModelServices& UiChModelGetServices();

class UiChModel;
// A character's model dressed by its summary bytes, with one reference for
// the caller; null while no composite module is installed.
UiChModel* UiChModelCreateFor(const uint8_t* summary, uint32_t bytes);

constexpr uint32_t UI_CH_MODEL_MOODS = 7;
constexpr uint32_t UI_CH_MODEL_EQUIP_SLOTS = 9;
constexpr uint32_t UI_CH_MODEL_HIGHLIGHT_TEXTURE = 4;
// Player composite creation flags (the alternative skeleton, model flags
// 0x110) and resolution.
constexpr uint32_t UI_CH_MODEL_COMPOSITE_FLAGS = 3;
constexpr uint32_t UI_CH_MODEL_COMPOSITE_RESOLUTION = 0;

class UiChModel {
public:
    UiChModel();
    virtual ~UiChModel();
    UiChModel(const UiChModel&) = delete;
    UiChModel& operator=(const UiChModel&) = delete;

    void AddRef();
    void Release();
    int32_t RefCount() const { return m_refCount; }

    void SetAppearance(uint32_t appearance);
    void SetItem(uint32_t compositeId, uint32_t dye, uint32_t flags);
    void ClearItems();
    void EquipStarterItems(uint32_t chapter, uint32_t dye);
    void EquipSlot(uint32_t value, uint32_t slot);
    void SetPosition(const float position[3], const float forward[3]);
    void SetSequenceAnims(uint32_t mood, uint32_t count, const uint32_t* ids);
    void PlaySequence(uint32_t mood, uint32_t playFlags);
    void RandomizePhase() { m_flags |= 1; }
    // Appends one duplicate of each graphics model to `out` when given.
    void UpdateAnimation(float seconds, std::vector<UiChHandle>* out);
    void GetModels(std::vector<UiChHandle>* out) const;
    // The graphics models the object itself holds until its next step.
    const std::vector<UiChHandle>& Models() const { return m_models; }
    float GetScale() const;
    // The heights of the smallest and largest body sizes, and this one's.
    void GetHeightRange(float range[2], float* height);
    void FindAttachPoints(uint32_t key, TArray<Coord3f>* positions, TArray<Coord3f>* directions) const;
    void Link(uint32_t fileId);
    void SetHighlight(bool on) { m_highlight = on; }
    void UpdateHighlight();
    void MakeControlled();
    void SetTargetVariant(float target) { m_targetVariant = target; }

    uint32_t Appearance() const { return m_appearance; }
    UiChHandle Model() const { return m_model; }
    UiChHandle Composite() const { return m_composite; }
    float CurrentVariant() const { return m_currentVariant; }
    float AnimationTime() const { return m_animationTime; }
    uint32_t SequenceIndex() const { return m_sequenceIndex; }

private:
    void CloseModels();

    int32_t m_refCount = 0;
    uint32_t m_appearance = 0;
    UiChHandle m_composite = nullptr;
    uint32_t m_flags = 0;
    float m_forward[3] = {0, 1, 0};
    std::vector<UiChHandle> m_models;
    bool m_highlight = false;
    uint32_t m_equipment[UI_CH_MODEL_EQUIP_SLOTS] = {};
    UiChHandle m_linked = nullptr;
    UiChHandle m_model = nullptr;
    float m_targetVariant = 1;
    float m_currentVariant = 1;
    float m_position[3] = {0, 0, 0};
    std::vector<uint32_t> m_sequence[UI_CH_MODEL_MOODS];
    float m_animationTime = 0;
    float m_sequenceLength = 0;
    uint32_t m_sequenceIndex = 0;
};
