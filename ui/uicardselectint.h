// The carousel's instance, for the module and its tests.
#pragma once

#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/grmodel.h"
#include "engine/services/smoothdamp.h"
#include "ui/controls/uictlinstance.h"
#include "ui/uicardselect.h"

// Bits of UiCard::flags, one per state, so they combine: appeared, enabled and visible together
// give 0x23. The vertical bit of UiCardSelectLabelMsg::flags is bit 0, which here means
// CARD_APPEARED, so message flags must be translated to 0x10 and not copied in.
constexpr uint32_t CARD_APPEARED = 0x01;
constexpr uint32_t CARD_ENABLED = 0x02;
constexpr uint32_t CARD_HIGHLIGHTED = 0x04;
constexpr uint32_t CARD_SELECTED_LOOK = 0x08;
constexpr uint32_t CARD_VERTICAL_LABEL = 0x10;
constexpr uint32_t CARD_VISIBLE = 0x20;

// One character of a label stacked top to bottom (text language 7).
struct UiCardGlyph {
    float box[4];  // left, bottom, right, top
    // The models of one character form a consecutive run: firstModel 3 with modelCount 2 covers
    // entries 3 and 4.
    uint32_t firstModel;
    uint32_t modelCount;
};

struct UiCard {
    HGrModel plate = nullptr;
    uint32_t flags = 0;
    HGrModel picture = nullptr;
    float rect[4] = {};
    UiSpring scaleSpring{0.1f, 1.0f, 1.0f, 0.0f};
    float borderPhase = 0.0f;
    HGrModel border = nullptr;
    std::vector<char16_t> labelText;  // coded text, terminator, decoded text
    TArray<HGrModel> labelModels;
    std::vector<UiCardGlyph> glyphs;  // empty unless the label is stacked
    // Offset of the decoded part of labelText, kept as an index because a pointer would dangle
    // once the vector reallocates. With five coded characters the terminator sits at 5 and the
    // decoded text starts at 6.
    uint32_t decodedStart = CARDSELECT_NONE;
    float labelOffset[2] = {};
};

class UiCardSelect : public UiControlInstance {
public:
    float innerRect[4] = {};
    float outerRect[4] = {};
    // Holds pointers, so a card keeps its address when the array grows.
    TArray<UiCard*> m_cards;
    float frameSize[2] = {1.0f, 1.0f};
    TArray<UiSpring> m_fadeIn;
    float fov = UI_CARD_FOV_WIDE;
    float mouse[2] = {};
    UiCardSelectParams m_params{};
    TArray<HGrModel> drawList;
    // CARDSELECT_NONE is no valid index; test for it before indexing m_cards.
    uint32_t selected = CARDSELECT_NONE;
    UiSpring scroll{0.5f, 0.0f, 0.0f, 0.0f};
    TArray<Coord3f> path;
    uint32_t fadeState = 0;
    float labelPixelScale[2] = {1.0f, 1.0f};
    Coord3f labelUnitScale{1.0f, 1.0f, 1.0f};
    float fadeTime = 0.0f;
    float viewWidth = 2.0f;

    ~UiCardSelect() override;

    void OnCreate(uintptr_t input) override;
    void OnKey(uintptr_t input) override;
    void OnTextScale(uintptr_t input) override;
    void OnMouseButton(uintptr_t input) override;
    void OnMouseMove(uintptr_t input) override;
    void OnRender(uintptr_t input) override;
    void OnCustomRender(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;
    void OnText(uintptr_t input) override;

    void Add(const UiCardSelectAddMsg& msg);
    void Clear();
    void Disable(uint32_t index);
    void Enable(uint32_t index);
    bool IsOnPath(uint32_t index) const;
    void RestartFade();
    void SetSelected(uint32_t index);
    void SetMaterial(uint32_t index, HGrMaterial material);
    void SetLabel(const UiCardSelectLabelMsg& msg);

    // The index is signed here, unlike in the other methods, so CARDSELECT_NONE passed in arrives
    // as -1.
    float PathPos(int32_t index) const;
    void Update(float seconds);
    void Select(uint32_t index, uint32_t doubleClick);
    void ScrollIntoView();
    void Layout(float w, float h, bool labels);
    void LayoutLabel(uint32_t index);
    int32_t Pick(float x, float y);

private:
    void BeginView() const;
    void EndView() const;
    // The tangent comes by value, so changing it inside leaves the caller's vector untouched.
    void PlaceCard(uint32_t index, const Coord3f& position, Coord3f tangent);
    void DestroyCard(UiCard* card);
};

// The carousel of a frame, null when it has none (tests).
UiCardSelect* UiCardSelectOf(FrameId frameId);
