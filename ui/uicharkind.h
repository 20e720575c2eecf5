// The character-kind dialog of character creation: two cards on a
// carousel, each enabled by the account's access, with a restriction notice
// over the card that cannot be chosen.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/gr/grmat.h"

constexpr int32_t CHARKIND_TITLE = 1;
constexpr int32_t CHARKIND_CARDS = 2;
constexpr int32_t CHARKIND_BACK = 3;
constexpr int32_t CHARKIND_NEXT = 4;
constexpr int32_t CHARKIND_PVM_RESTRICT = 5;
constexpr int32_t CHARKIND_PVP_RESTRICT = 6;

// Notifications to the parent.
constexpr uint32_t CHARKIND_NOTIFY_BACK = 6;
constexpr uint32_t CHARKIND_NOTIFY_CHOSEN = 7;  // data: the card

constexpr uint32_t TEXT_CHARKIND_TITLE = 379;
constexpr uint32_t TEXT_CHARKIND_PVM = 380;
constexpr uint32_t TEXT_CHARKIND_PVP = 382;
constexpr uint32_t TEXT_CHARKIND_PVM_RESTRICT = 384;
constexpr uint32_t TEXT_CHARKIND_PVP_RESTRICT = 85988;
constexpr float CHARKIND_NOTICE_FADE = 0.5f;

// The cards' art and the buttons' sound.
constexpr uint32_t CHARKIND_ART_PVM = 164310;
constexpr uint32_t CHARKIND_ART_PVP = 164311;
constexpr uint32_t CHARKIND_SOUND_BUTTON = 175327;
// A card's texture rectangle {left, bottom, right, top}: texture rows run
// down the art, so the card's bottom takes v 1 and its top v 0.
constexpr float CHARKIND_CARD_TEXRECT[4] = {0.0f, 1.0f, 1.0f, 0.0f};

// What the account allows; the dialog asks when it is created.
struct UiCharKindAccess {
    uint32_t (*hasChapter)();          // any chapter unlocked
    uint32_t (*secondAccessMask)();    // the account's second access mask
};
void UiCharKindSetAccess(const UiCharKindAccess* access);
// The installed access; null while none is (every kind stays closed).
const UiCharKindAccess* UiCharKindGetAccess();

int32_t UiCharKindDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A card picture: the archive art as a 2D texture, greyed when disabled, in
// a one-layer material.
HGrMaterial UiCardMaterialCreate(uint32_t fileId, bool enabled);
