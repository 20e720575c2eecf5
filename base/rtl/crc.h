// CRC-32 (reflected polynomial 0xEDB88320) with a running value, so a long
// content can be checked in pieces: Crc32(Crc32(0, a), b) == Crc32(0, a + b).
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(uint32_t crc, const void* data, size_t bytes);
