/*
 * Formats a server's host name into the caller's buffer, leaving out a sub-number of 1 unless a
 * flag asks for it.
 */
#include "base/services/dnsname.h"

#include <iterator>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

// Placeholder base domains: the deployment's own domains replace these.
const char* const s_dnsBaseNames[] = {
    "tarnhollow.example",
    "tarnhollow-alt.example",
};

}  // namespace

void DnsNameBuild(unsigned dnsBase, const char16_t* serviceWord, unsigned number, unsigned subNumber,
                  unsigned chars, char16_t* buffer, uint32_t flags) {
    ASSERT(dnsBase < std::size(s_dnsBaseNames));
    ASSERT(serviceWord);
    ASSERT(buffer);
    ASSERT(chars);
    // Room for the dot, two digits and the terminator, so sub-numbers up to 99 fit.
    char16_t sub[4] = u"";
    if (subNumber != 1 || (flags & DNS_NAME_FLAG_SUBNUMBER))
        StrPrintf(sub, 4, u".%u", subNumber);
    // Word "web", number 3 and sub-number 2 start the name with web3.2, followed by a dot and the
    // base domain.
    StrPrintf(buffer, chars, u"%s%u%s.%S%s", serviceWord, number, sub, s_dnsBaseNames[dnsBase],
              (flags & DNS_NAME_FLAG_ROOTED) ? u"." : u"");
}
