// Host names of the game's servers: service word, number, sub-number and
// one of two base domains.
#pragma once

#include <cstdint>

constexpr uint32_t DNS_NAME_FLAG_ROOTED = 1;      // end in ".", fully qualified
constexpr uint32_t DNS_NAME_FLAG_SUBNUMBER = 2;   // show the sub-number even when it is 1

void DnsNameBuild(unsigned dnsBase, const char16_t* serviceWord, unsigned number, unsigned subNumber,
                  unsigned chars, char16_t* buffer, uint32_t flags);
