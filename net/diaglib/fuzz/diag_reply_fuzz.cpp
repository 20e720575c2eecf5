// The address service's reply as it reaches the log: its page's body, then
// the log's file form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/diaglib/diagint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply((const char*)data, size);
    const std::string body = DiagBodyText(reply);
    const std::string file = DiagLogFileBytes(body);
    const size_t invalid = sizeof("Invalid http response\n") - 1;
    if ((body.size() > reply.size() + 2 && body.size() != invalid) || file.size() > 2 * body.size())
        __builtin_trap();
    return 0;
}
