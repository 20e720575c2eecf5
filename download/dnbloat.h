// How a downloaded file is converted ("bloated") before it is stored: the
// kind follows from the file's first bytes, and each kind has its converter
// in the graphics, model or map module.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

enum DnBloatKind : uint32_t {
    DNBLOAT_KIND_NONE = 0,        // stored unchanged
    DNBLOAT_KIND_IMAGE = 1,       // "ATEX": image expansion
    DNBLOAT_KIND_SERVER_MAP = 2,  // container type 1: never a valid download
    DNBLOAT_KIND_MAP = 3,         // container type 3: map conversion, in the client context
    DNBLOAT_KIND_MODEL = 4,       // container type 2: model expansion
    DNBLOAT_KIND_MODEL_B = 5,     // container type 5: model expansion
    DNBLOAT_KIND_TERRAIN = 6,     // "ATTX": terrain texture tile
    DNBLOAT_KIND_PLAIN = 7,       // container type 8: stored unchanged
    DNBLOAT_KIND_INVALID = 8,     // a container type no converter takes
};

// Conversion flags: convert in the client context; defer while the archive
// filler works incrementally.
constexpr uint32_t DNBLOAT_FLAG_CLIENT_CONTEXT = 1;
constexpr uint32_t DNBLOAT_FLAG_DEFER_INCREMENTAL = 2;

// The map module's conversion of a received stored map into its archive
// file's client copy. The program installs it (MapBloatFile); until then a
// map is refused. It is installed rather than called so that what only
// fills the archive does not link the map's whole runtime.
using DnBloatMapProc = uint32_t (*)(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                                    void (*progress)(void*, float), void* context);
void DnBloatSetMapProc(DnBloatMapProc proc);

uint32_t DnBloatGetKind(uint32_t bytes, const void* data);
uint32_t DnBloatGetFlags(uint32_t kind);
// Converts by kind, appending what the converter produces to `output` (left
// empty when the file is stored as it is). With a state cell a stepwise
// converter may stop after one step, leaving the cell non-zero. `*failed` is
// set when a finished conversion failed or the file is not a valid download.
void DnBloat(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed, TArray<uint8_t>* output,
             uint32_t* state);
