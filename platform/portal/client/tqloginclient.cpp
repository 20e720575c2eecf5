// The portal login library stand-in. There is no portal service to ask, so
// it derives what a portal would issue from the e-mail address and the
// password; the authentication server checks the same derivation:
//   user id U = the first 16 bytes of SHA-1(UTF-8 of the lower-case address)
//   key K = SHA-1(UTF-8 of the password)
//   game token = the first 16 bytes of SHA-1(K || U || ASCII product code)
// Notifications go out on the calling thread before the entry returns.
//
// Two kinds of address play the portal's other roads (the local world has
// an account of each):
//   "code." before the rest of the address: the portal asks for a one-time
//     code (notification 1, kind 1) before the login goes on; the code is
//     the first four bytes of U as a little-endian number, modulo 1,000,000;
//     a wrong one fails the login with result 42;
//   "pair." likewise: the portal lists two game accounts, the part before
//     "@" and that part followed by ".second".
//
// Built a second time as a scripted library for tests: TQ_PORTAL_SCRIPT
// ("name=value,...") then chooses the result codes and the account count.
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/portal/portalapi.h"

#define PORTAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Script {
    uint32_t login = 0;           // result of notification 0
    uint32_t accounts = 1;        // accounts listed
    uint32_t accountsResult = 0;  // result of notification 4
    uint32_t token = 0;           // result of notification 2
    uint32_t notify = 0xFFFFFFFF; // a code notified in place of the login's
};

PortalNotifyProc s_proc;
void* s_param;
uint8_t s_userId[PORTAL_USER_ID_BYTES];
uint8_t s_key[SHA_DIGEST_LENGTH];
std::u16string s_email;
std::vector<char16_t> s_accounts;  // 64 units per account
uint32_t s_accountCount;
constexpr uint32_t CODE_KIND = 1;
constexpr uint32_t CODE_MODULUS = 1000000;
constexpr uint32_t RESULT_WRONG_CODE = 42;
// A one-time code is awaited.
bool s_codeAsked;

bool HasPrefix(const std::u16string& text, const char16_t* prefix) {
    return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

uint32_t ExpectedCode() {
    return (uint32_t)(s_userId[0] | s_userId[1] << 8 | s_userId[2] << 16 | (uint32_t)s_userId[3] << 24) % CODE_MODULUS;
}

Script ReadScript() {
    Script script;
#ifdef TQ_PORTAL_SCRIPTED
    const char* text = getenv("TQ_PORTAL_SCRIPT");
    while (text && *text) {
        char name[32] = {};
        unsigned value = 0;
        int used = 0;
        if (sscanf(text, "%31[a-z]=%u%n", name, &value, &used) != 2)
            break;
        const std::string key = name;
        if (key == "login")
            script.login = value;
        else if (key == "accounts")
            script.accounts = value;
        else if (key == "accountsresult")
            script.accountsResult = value;
        else if (key == "token")
            script.token = value;
        else if (key == "notify")
            script.notify = value;
        text += used;
        if (*text == ',')
            ++text;
    }
#endif
    return script;
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

void Notify(uint32_t code, uint32_t result, const void* payload = nullptr, size_t bytes = 0) {
    uint8_t record[PORTAL_NOTIFY_BYTES] = {};
    record[0] = (uint8_t)result;
    record[1] = (uint8_t)(result >> 8);
    if (payload)
        memcpy(record + PORTAL_NOTIFY_VALUE_OFFSET, payload, bytes);
    if (s_proc)
        s_proc(code, s_param, record);
}

void NotifyList(uint32_t result) {
    uint8_t payload[12] = {};
    const uint64_t pointer = (uint64_t)(uintptr_t)(s_accountCount ? s_accounts.data() : nullptr);
    memcpy(payload, &pointer, sizeof(pointer));
    memcpy(payload + 8, &s_accountCount, sizeof(s_accountCount));
    Notify(PORTAL_NOTIFY_GAME_ACCOUNTS, result, payload, sizeof(payload));
}

}  // namespace

PORTAL_EXPORT int PortalInitialize(uint32_t) {
    return 1;
}

PORTAL_EXPORT int PortalInitializeWithParams(uint32_t product, uint32_t, const uint8_t* address, uint32_t port,
                                             const char16_t* productCode) {
    fprintf(stderr, "TqLoginClient: portal host %u.%u.%u.%u:%u, product %u %s\n", address ? address[4] : 0,
            address ? address[5] : 0, address ? address[6] : 0, address ? address[7] : 0, port, product,
            Utf8(Text(productCode)).c_str());
    return 1;
}

PORTAL_EXPORT void PortalStartCleanup() {}

PORTAL_EXPORT void PortalDestroy() {
    s_proc = nullptr;
    s_param = nullptr;
}

PORTAL_EXPORT void PortalRegisterNotify(PortalNotifyProc proc, void* param) {
    s_proc = proc;
    s_param = param;
}

PORTAL_EXPORT void PortalLogin(const char16_t* email, const char16_t* password, const char*) {
    const Script script = ReadScript();
    const std::u16string address = Text(email);
    const std::u16string secret = Text(password);
    if (address.empty() || secret.empty()) {
        Notify(PORTAL_NOTIFY_LOGIN, 1);
        return;
    }
    std::u16string lower = address;
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z')
            c = (char16_t)(c - u'A' + u'a');
    }
    const std::string lowerUtf8 = Utf8(lower);
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1((const unsigned char*)lowerUtf8.data(), lowerUtf8.size(), digest);
    memcpy(s_userId, digest, sizeof(s_userId));
    const std::string secretUtf8 = Utf8(secret);
    SHA1((const unsigned char*)secretUtf8.data(), secretUtf8.size(), s_key);
    s_email = address;
    s_codeAsked = false;
    if (script.notify != 0xFFFFFFFF) {
        Notify(script.notify, 0);
    } else if (script.login == 0 && HasPrefix(lower, u"code.")) {
        s_codeAsked = true;
        const uint32_t kind = CODE_KIND;
        Notify(PORTAL_NOTIFY_SECONDARY_AUTH, 0, &kind, sizeof(kind));
    } else {
        Notify(PORTAL_NOTIFY_LOGIN, script.login);
    }
}

// The code as a number and whether to remember the computer (not kept here).
PORTAL_EXPORT void PortalLoginSecondaryAuth(uint32_t code, uint32_t) {
    if (!s_codeAsked) {
        Notify(PORTAL_NOTIFY_LOGIN, RESULT_WRONG_CODE);
        return;
    }
    s_codeAsked = false;
    Notify(PORTAL_NOTIFY_LOGIN, code == ExpectedCode() ? 0 : RESULT_WRONG_CODE);
}

PORTAL_EXPORT void PortalGetUserId(uint8_t* userId) {
    memcpy(userId, s_userId, sizeof(s_userId));
}

PORTAL_EXPORT void PortalListGameAccounts(const char16_t*) {
    const Script script = ReadScript();
    const size_t at = s_email.find(u'@');
    std::u16string name = s_email.substr(0, at == std::u16string::npos ? s_email.size() : at);
    if (name.size() > PORTAL_ACCOUNT_NAME_UNITS - 1)
        name.resize(PORTAL_ACCOUNT_NAME_UNITS - 1);
    std::u16string lower = s_email;
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z')
            c = (char16_t)(c - u'A' + u'a');
    }
    const bool pair = script.accounts == 1 && HasPrefix(lower, u"pair.");
    s_accountCount = pair ? 2 : script.accounts;
    s_accounts.assign((size_t)PORTAL_ACCOUNT_NAME_UNITS * (s_accountCount ? s_accountCount : 1), 0);
    for (uint32_t i = 0; i < s_accountCount; ++i) {
        std::u16string listed = name;
        if (pair && i == 1)
            listed = (name + u".second").substr(0, PORTAL_ACCOUNT_NAME_UNITS - 1);
        std::copy(listed.begin(), listed.end(), s_accounts.begin() + (size_t)i * PORTAL_ACCOUNT_NAME_UNITS);
    }
    NotifyList(script.accountsResult);
}

PORTAL_EXPORT void PortalRequestGameToken(const char16_t* productCode) {
    const Script script = ReadScript();
    std::string input((const char*)s_key, sizeof(s_key));
    input.append((const char*)s_userId, sizeof(s_userId));
    for (const char16_t* c = productCode; c && *c; ++c)
        input += (char)*c;
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1((const unsigned char*)input.data(), input.size(), digest);
    Notify(PORTAL_NOTIFY_GAME_TOKEN, script.token, digest, PORTAL_TOKEN_BYTES);
}

PORTAL_EXPORT void PortalCancelLogin() {}

PORTAL_EXPORT void PortalGetGameAccountList(uint8_t* result) {
    memset(result, 0, 8);
    memcpy(result, &s_accountCount, sizeof(s_accountCount));
}
