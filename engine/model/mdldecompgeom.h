// The packed geometry chunk (3000) expanded into the full chunk 4000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the full chunk to full (nothing for fewer than 5 bytes) and gives
// the geometry class flags. False when the chunk is malformed.
bool MdlDecompGeometry(const void* data, size_t size, std::vector<uint8_t>* full, uint32_t* classFlags);
