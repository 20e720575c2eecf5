/*
 * Checks the host names built from a base, a prefix, a number and a sub-number, including the cut
 * to a short buffer.
 */
#include "base/services/dnsname.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DnsName, Forms) {
    // Sub-number 1 is left out unless DNS_NAME_FLAG_SUBNUMBER asks for it; 0 is written. The size
    // counts the terminator: 8 leaves seven characters, "auth3.t".
    struct {
        unsigned base;
        unsigned number;
        unsigned sub;
        uint32_t flags;
        unsigned chars;
        const char16_t* expected;
    } cases[] = {
        {0, 1, 1, 0, 64, u"auth1.tarnhollow.example"},
        {0, 1, 2, 0, 64, u"auth1.2.tarnhollow.example"},
        {0, 1, 1, DNS_NAME_FLAG_SUBNUMBER, 64, u"auth1.1.tarnhollow.example"},
        {1, 7, 1, DNS_NAME_FLAG_ROOTED, 64, u"auth7.tarnhollow-alt.example."},
        {0, 3, 0, 0, 64, u"auth3.0.tarnhollow.example"},
        {0, 3, 99, 0, 64, u"auth3.99.tarnhollow.example"},
        {0, 3, 123, 0, 64, u"auth3.12.tarnhollow.example"},  // the sub-number part holds three characters
        {0, 3, 1, 0, 8, u"auth3.t"},
    };
    for (const auto& c : cases) {
        char16_t buf[64];
        DnsNameBuild(c.base, u"auth", c.number, c.sub, c.chars, buf, c.flags);
        EXPECT_EQ(std::u16string(buf), std::u16string(c.expected));
    }
}

TEST(DnsNameDeath, BaseAboveOne) {
    char16_t buf[64];
    // Bases 0 and 1 are valid, so 2 is the first fatal one.
    EXPECT_DEATH(DnsNameBuild(2, u"auth", 1, 1, 64, buf, 0), "dnsBase");
}

}  // namespace
