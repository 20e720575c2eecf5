// DnBloatGetKind and DnBloat on any downloaded bytes: the kind is one of the
// known ones, its flags follow from it, the kinds no client can use fail,
// and of the others only the image expansion may refuse what does not
// decode; stored files and terrain tiles (kept as they came when the builder
// cannot read them) never fail. Models and maps convert into the program's
// archive: model_bloat_fuzz and mapconvert_fuzz cover them over archives of
// their own.
#include <cstdint>

#include "download/dnbloat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t kind = DnBloatGetKind((uint32_t)size, data);
    if (kind > DNBLOAT_KIND_INVALID)
        __builtin_trap();
    uint32_t flags = DnBloatGetFlags(kind);
    if ((flags != 0) != (kind == DNBLOAT_KIND_MAP))
        __builtin_trap();
    if (kind == DNBLOAT_KIND_MODEL || kind == DNBLOAT_KIND_MODEL_B || kind == DNBLOAT_KIND_MAP)
        return 0;
    TArray<uint8_t> output;
    uint32_t failed = 0, state = 0;
    DnBloat(20001, (uint32_t)size, data, &failed, &output, size & 1 ? &state : nullptr);
    bool refused = kind == DNBLOAT_KIND_SERVER_MAP || kind == DNBLOAT_KIND_INVALID;
    if (refused && !failed)
        __builtin_trap();
    if (!refused && failed && kind != DNBLOAT_KIND_IMAGE)
        __builtin_trap();
    return 0;
}
