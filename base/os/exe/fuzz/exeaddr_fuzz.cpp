// Address texts: whatever parses formats back to a text that parses to the
// same address.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/os/exe/exeaddr.h"
#include "base/rtl/rtlassert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char16_t text[64];
    size_t n = size < 63 ? size : 63;
    for (size_t i = 0; i < n; ++i)
        text[i] = data[i] ? data[i] : u' ';
    text[n] = 0;
    NetAddress addr;
    if (!ExeAddrParse(&addr, text, 6112))
        return 0;
    char16_t back[32];
    ExeAddrToString(&addr, back, 32, 1);
    NetAddress again;
    ASSERT(ExeAddrParse(&again, back, 1));
    ASSERT(again.ip == addr.ip && again.port == addr.port && addr.ip && addr.port);
    return 0;
}
