#include "base/os/exe/exeaddr.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/exe/exeperf.h"
#include "base/os/exe/exethread.h"
#include "base/os/osstr.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

// ---------------------------------------------------------------- addresses

bool IsBlank(char16_t c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

int DigitValue(char16_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// An unsigned number with automatic base ("0x" hexadecimal, a leading 0
// octal); it must start with a decimal digit. Large values saturate.
bool ReadNumber(const char16_t*& p, uint64_t* value) {
    if (!(*p >= '0' && *p <= '9'))
        return false;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        v = v * (uint64_t)base + (uint64_t)d;
        if (v > 0xFFFFFFFFull)
            v = 0x100000000ull;
    }
    *value = v;
    return true;
}

uint16_t Swap16(uint16_t v) {
    return htons(v);
}

uint32_t Swap32(uint32_t v) {
    return htonl(v);
}

const char16_t* const s_fmts[] = {u"%S", u"%S:%u"};

// ---------------------------------------------------------------- lookups

constexpr uint32_t WM_LOOKUP_STOP = 0x8000;
constexpr uint32_t WM_LOOKUP_ANSWER = 0x8001;
constexpr uint32_t LOOKUP_FAILED = 0xFFFFFFFF;
constexpr unsigned LOOKUP_NAME_CHARS = 128;
constexpr unsigned LOOKUP_MAX_ADDRESSES = 1024 / 4 / 4;  // what the answer buffer holds
constexpr unsigned LOOKUP_RESOLVERS = 4;

struct LookupRequest {
    TLink link;
    uint32_t cancelId;
    uint32_t handle;  // the resolver's request; 0 once answered or cancelled
    bool started;
    ExeLookupProc lookupProc;
    unsigned port;
    void* userData;
    char16_t name[LOOKUP_NAME_CHARS];
    char host[LOOKUP_NAME_CHARS * 3];
    unsigned answerCount;
    uint32_t answer[LOOKUP_MAX_ADDRESSES];
};

struct LookupMessage {
    uint32_t msg;
    uint32_t wParam;
    uint32_t lParam;
};

struct Override {
    std::string name;  // empty: every name
    uint32_t ip;
};

// Never destroyed: the thread may outlive static destruction at exit.
std::mutex& s_lock = *new std::mutex;  // the lookup lock
std::condition_variable& s_wake = *new std::condition_variable;
std::condition_variable& s_exited = *new std::condition_variable;
TList<LookupRequest>& s_pending = *new TList<LookupRequest>(offsetof(LookupRequest, link));
std::deque<LookupMessage>& s_messages = *new std::deque<LookupMessage>;
std::vector<Override>& s_overrides = *new std::vector<Override>;
bool s_overridesFromEnvironment;
uint32_t s_nextLookupCancelId = 1;
uint32_t s_nextHandle;
std::atomic<uint32_t> s_perfPending;
std::atomic<uint32_t> s_perfStarted;
ExeThreadHandle* s_thread;
unsigned s_resolvers;  // resolver threads
unsigned s_resolving;  // those of them inside the resolver
bool s_running;        // the thread runs and takes messages
bool s_threadExited;   // the thread's loop has ended

void Post(uint32_t msg, uint32_t wParam, uint32_t lParam) {
    s_messages.push_back({msg, wParam, lParam});
    s_wake.notify_all();
}

void ReadEnvironmentOverrides() {
    if (s_overridesFromEnvironment)
        return;
    s_overridesFromEnvironment = true;
    const char* env = getenv("TQ_LOOKUP_OVERRIDE");
    if (!env)
        return;
    std::string text = env;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            char16_t wide[64];
            OsStrToWide(wide, item.substr(eq + 1).c_str(), 64);
            NetAddress addr;
            std::string name = item.substr(0, eq);
            if (ExeAddrParse(&addr, wide, 1))
                s_overrides.push_back({name == "*" ? std::string() : name, addr.ip});
            else
                LogMsg(LOG_ERROR, "TQ_LOOKUP_OVERRIDE: bad address in '%s'", item.c_str());
        }
        start = end + 1;
    }
}

bool FindOverride(const char* host, uint32_t* ip) {
    for (const Override& o : s_overrides) {
        if (!StrCmpIA(o.name.c_str(), host)) {
            *ip = o.ip;
            return true;
        }
    }
    for (const Override& o : s_overrides) {
        if (o.name.empty()) {
            *ip = o.ip;
            return true;
        }
    }
    return false;
}

uint32_t ResolverError(int code) {
    switch (code) {
        case EAI_NONAME: return 11001;  // host not found
        case EAI_AGAIN: return 11002;   // try again
        case EAI_FAIL: return 11003;    // no recovery
        default: return 11004;          // no data
    }
}

// Asks the system's resolver; runs without the lock.
uint32_t SystemResolve(const char* host, uint32_t* addresses, unsigned max, unsigned* count) {
    *count = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int code = getaddrinfo(host, nullptr, &hints, &list);
    if (code != 0)
        return ResolverError(code);
    for (addrinfo* ai = list; ai && *count < max; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in))
            continue;
        addresses[(*count)++] = ((const sockaddr_in*)ai->ai_addr)->sin_addr.s_addr;
    }
    freeaddrinfo(list);
    return *count ? 0 : 11004;
}

std::atomic<ExeLookupResolver> s_resolve{SystemResolve};

LookupRequest* FindByHandle(uint32_t handle) {
    for (LookupRequest* r = s_pending.Head(); r; r = s_pending.Next(r))
        if (r->handle == handle)
            return r;
    return nullptr;
}

// Calls the procedure and frees the request; runs without the lock.
void Complete(LookupRequest* lookup, uint32_t error) {
    NetAddress addresses[LOOKUP_MAX_ADDRESSES];
    unsigned count = 0;
    if (!error) {
        for (unsigned i = 0; i < lookup->answerCount; ++i) {
            NetAddress& a = addresses[count++];
            memset(&a, 0, sizeof(a));
            a.family = NET_ADDRESS_FAMILY;
            a.port = Swap16((uint16_t)lookup->port);
            a.ip = lookup->answer[i];
        }
    }
    lookup->lookupProc(lookup->userData, lookup->name, count, count ? addresses : nullptr);
    ASSERT(!lookup->link.IsLinked());
    lookup->~LookupRequest();
    MemFree(lookup);
    --s_perfPending;
}

// Under the lookup lock.
LookupRequest* NextToResolve() {
    for (LookupRequest* r = s_pending.Head(); r; r = s_pending.Next(r))
        if (r->handle && !r->started)
            return r;
    return nullptr;
}

// A resolver thread: one blocking host call at a time, so that a slow name
// holds back only its own lookup. A result that comes after its request
// was cancelled or failed at shut-down finds no request and is dropped.
void ResolverThread() {
    std::unique_lock<std::mutex> lock(s_lock);
    while (LookupRequest* next = NextToResolve()) {
        next->started = true;
        ++s_resolving;
        uint32_t handle = next->handle;
        char host[sizeof(next->host)];
        StrCopyA(host, next->host, sizeof(host));
        uint32_t answer[LOOKUP_MAX_ADDRESSES];
        unsigned count = 0;
        uint32_t error;
        uint32_t ip;
        if (FindOverride(host, &ip)) {
            // Address 0 stands for a name that does not resolve.
            answer[0] = ip;
            count = ip ? 1 : 0;
            error = ip ? 0 : 11001;
        } else {
            lock.unlock();
            error = s_resolve.load()(host, answer, LOOKUP_MAX_ADDRESSES, &count);
            lock.lock();
            if (count > LOOKUP_MAX_ADDRESSES)
                count = LOOKUP_MAX_ADDRESSES;
        }
        --s_resolving;
        if (LookupRequest* r = FindByHandle(handle)) {
            r->answerCount = count;
            memcpy(r->answer, answer, count * sizeof(uint32_t));
            Post(WM_LOOKUP_ANSWER, handle, (error & 0xFFFF) << 16);
        }
    }
    --s_resolvers;
}

// Under the lookup lock: a resolver for each waiting lookup, up to the bound.
// They are short-lived helpers, not named threads: one stuck in the host's
// resolver must not hold up the exit.
void StartResolvers() {
    unsigned waiting = 0;
    for (LookupRequest* r = s_pending.Head(); r; r = s_pending.Next(r))
        waiting += r->handle && !r->started;
    while (s_resolvers < LOOKUP_RESOLVERS && s_resolvers - s_resolving < waiting) {
        ++s_resolvers;
        std::thread(ResolverThread).detach();
    }
}

// Under the lookup lock: what is still pending goes without its procedure
// (the thread that would call it is held up, and shut-down has returned).
void DropPending() {
    while (LookupRequest* lookup = s_pending.Head()) {
        s_pending.Unlink(lookup);
        char name[LOOKUP_NAME_CHARS * 3];
        OsStrToNarrow(name, lookup->name, sizeof(name));
        LogMsg(LOG_ERROR, "ExeLookup: lookup of %s dropped at shut-down", name);
        lookup->~LookupRequest();
        MemFree(lookup);
        --s_perfPending;
    }
}

// Takes the answers and cancels; the resolving happens elsewhere, so a
// cancel or the stop is answered at once.
void LookupThread() {
    std::unique_lock<std::mutex> lock(s_lock);
    for (;;) {
        if (s_messages.empty()) {
            s_wake.wait(lock);
            continue;
        }
        LookupMessage m = s_messages.front();
        s_messages.pop_front();
        if (m.msg == WM_LOOKUP_STOP)
            break;
        LookupRequest* lookup = FindByHandle(m.wParam);
        if (!lookup)
            continue;  // answer of a request that was cancelled meanwhile
        lookup->handle = 0;
        s_pending.Unlink(lookup);
        lock.unlock();
        Complete(lookup, m.lParam >> 16);
        lock.lock();
    }
    // Stopped: every request still pending fails.
    while (LookupRequest* lookup = s_pending.Head()) {
        lookup->handle = 0;
        s_pending.Unlink(lookup);
        lock.unlock();
        Complete(lookup, LOOKUP_FAILED >> 16);
        lock.lock();
    }
    s_messages.clear();
    s_running = false;
    s_threadExited = true;
    s_exited.notify_all();
}

uint32_t LookupThreadProc(ExeThreadRecord*) {
    LookupThread();
    return 0;
}

// Under the lookup lock.
void StartThread() {
    if (s_running)
        return;
    if (s_thread)
        ThreadClose(s_thread);  // a previous thread that did not stop in time
    ReadEnvironmentOverrides();
    s_running = true;
    s_threadExited = false;
    s_thread = ThreadCreate(LookupThreadProc, nullptr, u"ExeLookup");
}

}  // namespace

int ExeAddrParse(NetAddress* addr, const char16_t* str, unsigned defaultPort) {
    ASSERT(addr);
    ASSERT(str);
    if (!addr || !str)
        return 0;
    memset(addr, 0, sizeof(*addr));
    const char16_t* p = str;
    while (IsBlank(*p))
        ++p;
    uint32_t ip = 0;
    for (int i = 0;; ++i) {
        uint64_t n;
        if (!ReadNumber(p, &n) || n > 255)
            return 0;
        ip |= (uint32_t)n << (24 - 8 * i);
        if (!*p || IsBlank(*p) || *p == ':')
            break;
        if (*p != '.' || i == 3)
            return 0;
        ++p;
    }
    if (!ip)
        return 0;
    uint64_t port = defaultPort;
    if (*p == ':') {
        ++p;
        if (!ReadNumber(p, &port))
            port = 0;
    }
    if (!port || port > 65535)
        return 0;
    addr->family = NET_ADDRESS_FAMILY;
    addr->port = Swap16((uint16_t)port);
    addr->ip = Swap32(ip);
    return 1;
}

void ExeAddrToString(const NetAddress* addr, char16_t* str, unsigned count, unsigned format) {
    ASSERT(addr);
    ASSERT(str);
    ASSERTMSG(format < std::size(s_fmts), "format < arrsize(s_fmts)");
    if (!addr || !str || format >= std::size(s_fmts))
        return;
    const uint8_t* b = (const uint8_t*)&addr->ip;
    char dotted[16];
    StrPrintfA(dotted, sizeof(dotted), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    StrPrintf(str, count, s_fmts[format], dotted, ExeAddrGetPort(addr));
}

int ExeAddrCompare(const NetAddress* a, const NetAddress* b) {
    if (a->ip != b->ip)
        return a->ip < b->ip ? -1 : 1;
    int d = (int)a->port - (int)b->port;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

bool ExeAddrEqual(const NetAddress* a, const NetAddress* b) {
    return a->ip == b->ip;
}

unsigned ExeAddrGetPort(const NetAddress* addr) {
    return ntohs(addr->port);
}

void ExeAddrSetPort(NetAddress* addr, unsigned port) {
    addr->port = Swap16((uint16_t)port);
}

void ExeLookupStart(uint32_t* cancelId, ExeLookupProc lookupProc, const char16_t* name, unsigned defaultPort,
                    void* userData) {
    ASSERT(lookupProc);
    ASSERT(name);
    if (cancelId)
        *cancelId = 0;
    // After the exit handler nothing would answer: the lookup is refused
    // (logged by the layer) and its procedure is never called.
    if (!ExeInitialize())
        return;
    ++s_perfPending;
    ++s_perfStarted;

    LookupRequest* lookup = new (MEMALLOC(sizeof(LookupRequest), MEM_FLAG_ZERO)) LookupRequest();
    OsStrToNarrow(lookup->host, name, sizeof(lookup->host));
    if (char* colon = StrChrA(lookup->host, ':')) {
        unsigned long port = strtoul(colon + 1, nullptr, 0);
        if (port && port <= 65535)
            defaultPort = (unsigned)port;
        *colon = 0;
    }
    lookup->lookupProc = lookupProc;
    lookup->port = defaultPort;
    lookup->userData = userData;
    StrCopy(lookup->name, name, LOOKUP_NAME_CHARS);

    std::lock_guard<std::mutex> guard(s_lock);
    StartThread();
    s_pending.LinkTail(lookup);
    ASSERT(s_nextLookupCancelId & 1);
    s_nextLookupCancelId += 2;
    lookup->cancelId = s_nextLookupCancelId;
    if (cancelId)
        *cancelId = lookup->cancelId;
    if (!++s_nextHandle)
        ++s_nextHandle;
    lookup->handle = s_nextHandle;
    StartResolvers();
}

void ExeLookupCancel(ExeLookupProc lookupProc, uint32_t cancelId) {
    std::lock_guard<std::mutex> guard(s_lock);
    for (LookupRequest* r = s_pending.Head(); r; r = s_pending.Next(r)) {
        if (r->lookupProc != lookupProc || (cancelId && r->cancelId != cancelId) || !r->handle)
            continue;
        r->handle = 0;
        Post(WM_LOOKUP_ANSWER, 0, LOOKUP_FAILED);
    }
}

void ExeLookupShutdown(unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(s_lock);
    if (!s_running && !s_thread)
        return;
    if (s_running)
        Post(WM_LOOKUP_STOP, 0, 0);
    bool done = s_exited.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return s_threadExited; });
    if (!done)
        DropPending();
    // A thread given up on by an earlier call was already let go.
    ExeThreadHandle* thread = s_thread;
    s_thread = nullptr;
    lock.unlock();
    if (!thread)
        return;
    if (done)
        ThreadWaitAndClose(thread);
    else
        ThreadClose(thread);  // stuck in the resolver or a procedure; it ends on its own
}

void ExeLookupOverride(const char* name, uint32_t ipNetworkOrder) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_overrides.push_back({name ? std::string(name) : std::string(), ipNetworkOrder});
}

void ExeLookupClearOverrides() {
    std::lock_guard<std::mutex> guard(s_lock);
    s_overrides.clear();
}

void ExeLookupSetResolver(ExeLookupResolver resolver) {
    s_resolve = resolver ? resolver : SystemResolve;
}

uint32_t ExeLookupPerfCounter(unsigned id) {
    if (id == IOPERF_LOOKUPS_PENDING)
        return s_perfPending;
    if (id == IOPERF_LOOKUPS_STARTED)
        return s_perfStarted;
    return 0;
}
