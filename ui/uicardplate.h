// The bevelled tile behind every card: a rounded square about 0.39 units
// across in four corner groups, so that moving the groups to a card's
// corners stretches it under the card.
#pragma once

#include <cstdint>

// Position, group word, normal, one coordinate set: 36 bytes a vertex.
constexpr uint32_t UI_CARD_PLATE_FVF = 0x107;
constexpr uint32_t UI_CARD_PLATE_VERTEX_FLOATS = 9;

struct UiCardPlateMesh {
    uint32_t vertexCount;
    const void* vertices;  // UI_CARD_PLATE_VERTEX_FLOATS words each, group by group
    uint32_t indexCount;
    const uint16_t* indices;
};

const UiCardPlateMesh& UiCardPlateGetMesh();
