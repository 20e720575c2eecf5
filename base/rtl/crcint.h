// The ways of computing Crc32, open to the tests: the table method runs
// everywhere, folding with carry-less multiplies where the processor has
// them (CPU_FEATURE_CLMUL), four times as wide with 512-bit registers
// (CPU_FEATURE_CLMUL_512). All take and return the same values as Crc32.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32Table(uint32_t crc, const void* data, size_t bytes);
uint32_t Crc32Fold(uint32_t crc, const void* data, size_t bytes);
uint32_t Crc32Fold512(uint32_t crc, const void* data, size_t bytes);
