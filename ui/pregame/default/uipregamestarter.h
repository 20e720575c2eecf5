// What a new character's scene model is first dressed in: the dyes a
// starter outfit may take and the starter items of the constant tables.
#pragma once

#include <cstdint>

// False past the last dye.
bool UiPregameDyeColour(uint32_t index, uint32_t* colour);
// False where no starter item exists or the values lie outside the tables.
bool UiPregameStarterItem(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* id, uint32_t* flags);
