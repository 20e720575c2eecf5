// The program's network address record, dotted-address text, and
// asynchronous host-name lookup on the "ExeLookup" thread.
#pragma once

#include <cstdint>

// {family 2, port, IPv4 address, 16 zero bytes}; port and address in network
// byte order, laid out like the socket interface's IPv4 address.
struct NetAddress {
    uint16_t family;
    uint16_t port;
    uint32_t ip;
    uint8_t reserved[16];
};
static_assert(sizeof(NetAddress) == 24);

constexpr uint16_t NET_ADDRESS_FAMILY = 2;

int ExeAddrParse(NetAddress* addr, const char16_t* str, unsigned defaultPort);
// format 0: "a.b.c.d"; format 1: "a.b.c.d:port".
void ExeAddrToString(const NetAddress* addr, char16_t* str, unsigned count, unsigned format);
int ExeAddrCompare(const NetAddress* a, const NetAddress* b);
bool ExeAddrEqual(const NetAddress* a, const NetAddress* b);
unsigned ExeAddrGetPort(const NetAddress* addr);
void ExeAddrSetPort(NetAddress* addr, unsigned port);

// Called on the "ExeLookup" thread; addresses is null with count 0 when the
// lookup failed or was cancelled.
using ExeLookupProc = void (*)(void* userData, const char16_t* name, unsigned count, const NetAddress* addresses);

void ExeLookupStart(uint32_t* cancelId, ExeLookupProc lookupProc, const char16_t* name, unsigned defaultPort,
                    void* userData);
// cancelId 0 cancels every pending lookup of the procedure.
// A cancelled lookup is answered (count 0) at once, even while its name is
// still being resolved; the late result is dropped.
void ExeLookupCancel(ExeLookupProc lookupProc, uint32_t cancelId);
// Fails what is pending and stops the thread within the time; what the
// thread could not fail by then (held up in a procedure) is dropped, so that
// no procedure runs after this returns.
void ExeLookupShutdown(unsigned timeoutMs);

// The host resolver: up to max IPv4 addresses of a name, network order;
// answers 0 or the lookup error. Tests put a slow one in its place (null:
// the system's again).
using ExeLookupResolver = uint32_t (*)(const char* host, uint32_t* addresses, unsigned max, unsigned* count);
void ExeLookupSetResolver(ExeLookupResolver resolver);

// Test override: lookups of the name (every name when null) answer the
// address without asking the resolver; address 0 answers that the name does
// not resolve. ExeLookupClearOverrides drops them.
// The environment variable "TQ_LOOKUP_OVERRIDE" ("name=a.b.c.d,*=a.b.c.d")
// installs overrides when the lookup thread first starts.
void ExeLookupOverride(const char* name, uint32_t ipNetworkOrder);
void ExeLookupClearOverrides();

// The performance counters IOPERF_LOOKUPS_PENDING and IOPERF_LOOKUPS_STARTED
// (exeperf.h); the counter read answers these.
uint32_t ExeLookupPerfCounter(unsigned id);
