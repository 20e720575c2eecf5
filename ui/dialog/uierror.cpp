/*
 * Turns a result record, a block of bytes whose layout depends on the request kind, into a coded
 * error text and an error code. UiErrorFormat reads the code from the first four bytes, picks a
 * text by kind and code, and then wraps it with the server addresses it knows. Field reads are
 * bounded by the record's size, and missing fields count as zero. Literal pieces are built in a
 * per-thread ring of strings, so a finished text must be copied out of it before it is returned.
 */
#include "ui/dialog/uierror.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constterritory.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcaccount.h"

namespace {

// Parameter tags the error texts use.
constexpr uint32_t P_NUM = TEXT_PARAM_NUM1;
constexpr uint32_t P_NAME = TEXT_PARAM_STR1;          // 7
constexpr uint32_t P_TEXT = TEXT_PARAM_CODED1;        // 10
constexpr uint32_t P_ADDRESS = TEXT_PARAM_CODED1 + 1; // 11
constexpr uint32_t P_THIRD = TEXT_PARAM_CODED1 + 2;   // 12

// ---------------------------------------------------------------------------
// Sources

int32_t DefaultAccountTerritory() {
    return (int32_t)GcGetAccountTerritory();
}

void DefaultReconnectServer(uint8_t out[UI_ERROR_ADDRESS_BYTES]) {
    static_assert(MISSION_SERVER_BYTES == UI_ERROR_ADDRESS_BYTES);
    MissionCliGetReconnectServer(out);
}

// Used until UiErrorSetSources puts others in place.
const UiErrorSources DEFAULT_SOURCES = {DefaultAccountTerritory, DefaultReconnectServer};
// Never null, so UiErrorFormat can call through it without a check.
const UiErrorSources* s_sources = &DEFAULT_SOURCES;

// ---------------------------------------------------------------------------
// Literal texts inside coded strings. Finished strings live in a small ring
// so that one format can nest a few of them; the text calls copy them.

constexpr uint32_t RING = 8;
// Each thread has its own ring, so formatting on one cannot overwrite another's strings.
thread_local std::u16string s_ring[RING];
thread_local uint32_t s_ringNext;

// Hands out the next slot, emptied. A string from here lasts until eight more have been requested
// on the same thread. The counter may wrap, because 2^32 is a multiple of 8 and the slot order
// continues unbroken.
std::u16string& RingNext() {
    std::u16string& s = s_ring[s_ringNext++ % RING];
    s.clear();
    return s;
}

// Puts a backslash before brackets and backslashes, which would otherwise be read as markup:
// "[1:0]" becomes "\[1:0\]".
void AppendEscaped(std::u16string* out, const char16_t* text) {
    for (; *text; ++text) {
        if (*text == u'[' || *text == u'\\' || *text == u']')
            out->push_back(u'\\');
        out->push_back(*text);
    }
}

// A coded string holding only the literal text.
const char16_t* Literal(const char16_t* text) {
    std::u16string& s = RingNext();
    s.push_back(CONCAT_LITERAL);
    AppendEscaped(&s, text);
    s.push_back(TERM_INTERMEDIATE);
    return s.c_str();
}

// The coded string with the literal text appended as a segment of its own.
const char16_t* AppendLiteral(const char16_t* coded, const char16_t* text) {
    std::u16string& s = RingNext();
    // The source may itself be a ring string, but not the slot just taken, since RingNext has
    // already emptied that one.
    s.assign(coded);
    s.push_back(CONCAT_LITERAL);
    AppendEscaped(&s, text);
    s.push_back(TERM_INTERMEDIATE);
    return s.c_str();
}

// ---------------------------------------------------------------------------
// Reading result records

struct Record {
    // May be null only together with a size of 0, which UiErrorFormat sees to.
    const uint8_t* data;
    size_t size;

    // Gives 0 when the offset cannot be reached, so callers cannot tell a missing field from a
    // zero one and treat both alike.
    uint32_t U32(size_t offset) const {
        ByteReader r(data, size);
        return r.Seek(offset) ? r.U32() : 0;
    }
    uint16_t U16(size_t offset) const {
        ByteReader r(data, size);
        return r.Seek(offset) ? r.U16() : 0;
    }
    // A 16-bit name from the offset to its zero, the next field or the
    // record's end. Characters the text system takes for its own control
    // words become U+FFFD.
    std::u16string Name(size_t offset, size_t nextField) const {
        std::u16string name;
        // The earlier of the two limits wins: in a record of 100 bytes a name whose next field
        // starts at 152 ends at 100.
        size_t end = nextField < size ? nextField : size;
        ByteReader r(data, end);
        if (!r.Seek(offset))
            return name;
        // Needs a whole character, so a single odd byte at the end is dropped.
        while (r.Has(2)) {
            char16_t c = (char16_t)r.U16();
            if (!c)
                break;
            name.push_back(c < STRING_CHAR_FIRST ? u'\uFFFD' : c);
        }
        return name;
    }
    // The 24-byte server address; false (and zeros) when it does not fit or
    // is all zero.
    bool Address(size_t offset, NetAddress* address) const {
        *address = {};
        // The caller's address was cleared above, so a field that does not fit leaves zeros
        // behind.
        ByteReader r(data, size);
        if (!r.Seek(offset) || !r.Has(UI_ERROR_ADDRESS_BYTES))
            return false;
        return ReadAddress(r.Take(UI_ERROR_ADDRESS_BYTES), address);
    }

    // The caller must supply all 24 bytes. It is also used on the reconnection server, which does
    // not come from a record.
    static bool ReadAddress(const uint8_t* bytes, NetAddress* address) {
        bool any = false;
        // Any nonzero byte makes the address count as present, even if the ip itself is zero.
        for (uint32_t i = 0; i < UI_ERROR_ADDRESS_BYTES; ++i)
            any |= bytes[i] != 0;
        address->family = ByteLoadU16(bytes);
        address->port = ByteLoadU16(bytes + 2);
        address->ip = ByteLoadU32(bytes + 4);
        for (uint32_t i = 0; i < sizeof(address->reserved); ++i)
            address->reserved[i] = bytes[8 + i];
        return any;
    }
};

// Compares the reserved bytes too, so addresses that differ only there are different.
bool AddressesEqual(const NetAddress& a, const NetAddress& b) {
    if (a.family != b.family || a.port != b.port || a.ip != b.ip)
        return false;
    for (uint32_t i = 0; i < sizeof(a.reserved); ++i)
        if (a.reserved[i] != b.reserved[i])
            return false;
    return true;
}

std::u16string AddressText(const NetAddress& address) {
    char16_t text[32];
    ExeAddrToString(&address, text, 32, 0);
    return text;
}

// ---------------------------------------------------------------------------
// Tables

struct CodeText {
    uint16_t code;
    uint32_t text;
};

// Searched from the top and the first match wins, so the rows need no order but a code should
// appear once. Several text ids exceed 65535, which is why the text field is wider than the code.
const CodeText CODE_TEXTS[] = {
    {3, 1262},    {4, 1262},    {10, 1262},   {13, 1262},   {15, 1262},   {16, 1262},   {19, 1262},
    {20, 1262},   {24, 1262},   {40, 1262},   {42, 1262},   {46, 1262},   {48, 1262},   {50, 1262},
    {56, 1262},   {57, 1262},   {72, 1262},   {109, 1262},  {127, 1262},  {241, 1262},  {5, 1258},
    {6, 1255},    {7, 1257},    {9, 1283},    {11, 1265},   {12, 1256},   {17, 1279},   {26, 1264},
    {34, 1302},   {35, 1282},   {41, 1266},   {43, 1267},   {44, 1268},   {45, 1271},   {47, 1281},
    {49, 1263},   {58, 1253},   {93, 1284},   {94, 1299},   {95, 1300},   {102, 1244},  {103, 1243},
    {104, 1246},  {105, 1247},  {107, 1254},  {116, 1288},  {119, 1250},  {120, 1248},  {121, 1249},
    {122, 1251},  {125, 1297},  {126, 1298},  {133, 1245},  {140, 1306},  {141, 1305},  {164, 1259},
    {165, 1260},  {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475}, {247, 99707},
};

// Store sub-codes: runs of sub-codes onto runs of text ids.
struct SubRun {
    // Both ends belong to the run.
    uint16_t first;
    uint16_t last;
    uint32_t text;
};

// Runs are not sorted: 1131 stands before 1023 because it shares a text with 1022. They must not
// overlap, since the first match is taken.
const SubRun STORE_RUNS[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1131, 1131, 38529}, {1023, 1032, 39401},
    {1036, 1049, 39411}, {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534},
    {1081, 1082, 39452}, {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456},
    {1093, 1093, 39378}, {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833},
    {1129, 1129, 78168}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// The distance from the run's start is added to its text: 1010 lies in the run from 1009, so it
// gives 39388 + 1 = 39389. A result of 0 means that no run holds the sub-code, so no run may map
// to text 0.
uint32_t StoreSubText(uint32_t sub) {
    for (const SubRun& run : STORE_RUNS)
        if (sub >= run.first && sub <= run.last)
            return run.text + (sub - run.first);
    return 0;
}

// Callers pass temporary strings that are gone once this returns, so the result must not refer to
// the name.
const char16_t* Named(uint32_t id, const std::u16string& name) {
    return TextMakeCodedV(id, P_NAME, name.c_str(), TEXT_PARAM_END);
}

// Codes 175 and 179 carry a sub-code at offset 4 that gives a more exact text. Other codes, and
// sub-codes outside the runs, fall back to the general table and leave the error code as it was.
const char16_t* StoreText(uint32_t code, const Record& rec, uint32_t* errorCode) {
    if (code == 173)
        return TextMakeCoded(40825);
    if (code == 174)
        return TextMakeCoded(41252);
    if (code == 175 || code == 179) {
        uint32_t sub = rec.U32(4);
        // The number is changed only once a text is found, so an unknown sub-code never shows up
        // in the reported code.
        if (uint32_t text = StoreSubText(sub)) {
            *errorCode = code * 10000 + sub;
            return TextMakeCoded(text);
        }
    }
    return UiErrorGetCodeText(code);
}

}  // namespace

// Null brings the defaults back. The pointer is kept and not copied, so the structure must outlive
// its use here.
void UiErrorSetSources(const UiErrorSources* sources) {
    s_sources = sources ? sources : &DEFAULT_SOURCES;
}

// The general lookup, which the kinds fall back to when they have no text of their own. Two codes
// need a nested text and are handled before the table; a code without a row gets the unknown text,
// so the lookup always has an answer.
const char16_t* UiErrorGetCodeText(uint32_t code) {
    if (code == 128)
        return TextMakeCodedV(81872, P_TEXT, TextMakeCoded(81862), TEXT_PARAM_END);
    if (code == 167)
        return TextMakeCodedV(31413, P_TEXT, TextMakeCoded(31412), TEXT_PARAM_END);
    for (const CodeText& row : CODE_TEXTS)
        if (row.code == code)
            return TextMakeCoded(row.text);
    return TextMakeCoded(UI_ERROR_TEXT_UNKNOWN);
}

// Picks the wording for a ban by its length and reason. Long bans are worded as permanent and name
// no time; shorter ones take the hours as a number.
const char16_t* UiErrorGetBanText(uint32_t minutes, uint32_t reason) {
    // No time given: the same text that the table holds for code 45.
    if (!minutes)
        return TextMakeCoded(1271);
    // Rounds up, so 61 minutes give 120 / 60 = 2 hours. The sum is made in 64 bits because adding
    // 59 to a value close to the 32-bit limit would wrap round and turn a very long ban into a
    // short one.
    uint32_t hours = (uint32_t)(((uint64_t)minutes + 59) / 60);
    // 8759 is one hour less than 365 days, so a ban that rounds up to a full year counts as
    // permanent.
    if (hours > 8759) {
        switch (reason) {
            case 4: return TextMakeCoded(1315);
            case 5: return TextMakeCoded(1309);
            case 6: return TextMakeCoded(1308);
            case 7: return TextMakeCoded(1307);
            case 16: return TextMakeCoded(1311);
            case 17: return TextMakeCoded(1312);
            case 18: return TextMakeCoded(1313);
            case 19: return TextMakeCoded(1314);
            case 20: return TextMakeCoded(81870);
            case 26: return TextMakeCoded(81875);
            case 27: return TextMakeCoded(81874);
            case 29:
            case 30: return TextMakeCoded(88053);
            default: return TextMakeCoded(1310);
        }
    }
    uint32_t id;
    // The two lists of reasons differ. Reasons 20, 26 and 27 have a text only when permanent,
    // while 1, 2, 10, 12 to 15, 21, 22, 25 and 28 have one only when timed; elsewhere they get the
    // general text, 1310 or 1323.
    switch (reason) {
        case 1: id = 1319; break;
        case 2: id = 1321; break;
        case 4: id = 1322; break;
        case 5: id = 1318; break;
        case 6: id = 1317; break;
        case 7: id = 1316; break;
        case 10: id = 1320; break;
        case 12: id = 1324; break;
        case 13: id = 1325; break;
        case 14: id = 1326; break;
        case 15: id = 1327; break;
        case 16: id = 1328; break;
        case 17: id = 1329; break;
        case 18: id = 1330; break;
        case 19: id = 1331; break;
        case 21: id = 1333; break;
        case 22: id = 1334; break;
        case 28: id = 85985; break;
        case 29:
        case 30: id = 88053; break;
        // Returns from here because its text takes a nested text besides the hours.
        case 25:
            return TextMakeCodedV(79423, P_NUM, hours, P_TEXT, TextMakeCoded(81877), TEXT_PARAM_END);
        default: id = 1323; break;
    }
    return TextMakeCodedV(id, P_NUM, hours, TEXT_PARAM_END);
}

// Names a territory and, when there is one, the server address. The output flag tells the caller
// that the address is already in the text, so that it is not added a second time.
const char16_t* UiErrorGetTerritoryText(int32_t territory, const NetAddress* address, bool* named) {
    ASSERTMSG(named, "named");
    const char16_t* name = TextMakeCoded(ConstTerritoryGetNameText(territory));
    const char16_t* third = TextMakeCoded(17);
    NetAddress zero = {};
    // An all-zero address is treated like a null one.
    if (address && !AddressesEqual(*address, zero)) {
        *named = true;
        const char16_t* s = Literal(AddressText(*address).c_str());
        return TextMakeCodedV(1296, P_TEXT, name, P_ADDRESS, s, P_THIRD, third, TEXT_PARAM_END);
    }
    *named = false;
    return TextMakeCodedV(1295, P_TEXT, name, P_THIRD, third, TEXT_PARAM_END);
}

// Runs in two stages: the switch picks the text and may find an address, then the common end adds
// the addresses. Unknown kinds use the general table, so a text results for any kind and code. The
// output code is required and is written before the switch, so it is set on every path.
const char16_t* UiErrorFormat(uint32_t kind, const void* record, size_t size, uint32_t* errorCode) {
    ASSERTMSG(errorCode, "errorCode");
    // A null record counts as empty whatever size is passed, which makes the code 0.
    Record rec = {(const uint8_t*)record, record ? size : 0};
    uint32_t code = rec.U32(0);
    *errorCode = code;
    NetAddress address = {};
    bool hasAddress = false;
    bool named = false;  // the text already names its address
    const char16_t* text = nullptr;

    switch (kind) {
        case UI_ERROR_KIND_LOGIN_SERVER:
            hasAddress = rec.Address(152, &address);
            // The name fills offsets 24 to 152, up to 64 characters, and the address follows
            // directly after it.
            text = code == 22 ? Named(1270, rec.Name(24, 152)) : UiErrorGetCodeText(code);
            break;
        case UI_ERROR_KIND_LOGIN: {
            hasAddress = rec.Address(212, &address);
            // Read for every code but used only by 21 and 244. It may run up to the address at
            // 212, which is 104 characters.
            std::u16string name = rec.Name(4, 212);
            switch (code) {
                case 8:
                    // The territory comes from the record here, while the district kind asks the
                    // account for it.
                    text = UiErrorGetTerritoryText((int32_t)rec.U32(236), hasAddress ? &address : nullptr, &named);
                    break;
                case 18: text = TextMakeCoded(1280); break;
                case 21: text = Named(1277, name); break;
                case 32: text = TextMakeCoded(1261); break;
                // Minutes and reason lie far back in the record; in a shorter one both read as 0
                // and the text for no given time results.
                case 45: text = UiErrorGetBanText(rec.U32(320), rec.U32(324)); break;
                case 128: text = TextMakeCodedV(81872, P_TEXT, TextMakeCoded(81862), TEXT_PARAM_END); break;
                case 224: text = TextMakeCoded(81871); break;
                case 225: text = TextMakeCodedV(81873, P_TEXT, TextMakeCoded(81864), TEXT_PARAM_END); break;
                case 226: text = TextMakeCoded(82873); break;
                case 227: text = TextMakeCoded(89055); break;
                case 244: text = Named(99708, name); break;
                case 249: text = TextMakeCoded(UI_ERROR_TEXT_UNKNOWN); break;
                default: text = UiErrorGetCodeText(code); break;
            }
            uint16_t t0 = rec.U16(240);
            // The first value decides: while it is zero, the other three are not shown even if
            // set.
            if (t0) {
                char trace[64];
                // The longest result, with three values of 65535 and a last one of -32768, is 28
                // characters, well inside the buffer.
                snprintf(trace, sizeof(trace), "\n\n[%d:%u:%u:%d]", (int)t0, (unsigned)rec.U16(242),
                         (unsigned)rec.U16(244), (int)(int16_t)rec.U16(246));
                // The trace is plain ASCII, so widening it byte by byte is enough.
                std::u16string wide(trace, trace + strlen(trace));
                text = AppendLiteral(text, wide.c_str());
            }
            break;
        }
        case UI_ERROR_KIND_CHARACTER:
            if (code == 22)
                text = Named(1270, rec.Name(132, rec.size));
            else if (code == 70)
                text = TextMakeCoded(1252);
            else
                text = UiErrorGetCodeText(code);
            break;
        case UI_ERROR_KIND_CHAR_NAME:
            if (code == 21)
                text = Named(1277, rec.Name(4, rec.size));
            else if (code == 67)
                text = Named(1278, rec.Name(4, rec.size));
            else if (code == 68)
                text = TextMakeCoded(1269);
            else
                text = UiErrorGetCodeText(code);
            break;
        case UI_ERROR_KIND_SERVER:
            hasAddress = rec.Address(4, &address);
            text = UiErrorGetCodeText(code);
            break;
        case UI_ERROR_KIND_GAME:
            if (code == 19) {
                // Any nonzero flags choose 1290; a record too short to hold them gets 1289.
                text = TextMakeCoded(rec.U32(UI_ERROR_GAME_FLAGS_OFFSET) ? 1290 : 1289);
            } else if (code == 33) {
                text = TextMakeCoded(1291);
            } else {
                // Read only on this branch, so codes 19 and 33 get no address from the record.
                hasAddress = rec.Address(UI_ERROR_GAME_ADDRESS_OFFSET, &address);
                text = UiErrorGetCodeText(code);
            }
            break;
        case UI_ERROR_KIND_GAME_SERVER:
            hasAddress = rec.Address(12, &address);
            text = UiErrorGetCodeText(code);
            break;
        case UI_ERROR_KIND_DISTRICT:
            hasAddress = rec.Address(60, &address);
            if (code == 8)
                text = UiErrorGetTerritoryText(s_sources->accountTerritory(), hasAddress ? &address : nullptr,
                                               &named);
            else
                text = UiErrorGetCodeText(code);
            break;
        case UI_ERROR_KIND_CHAR_RENAME:
        case UI_ERROR_KIND_CHAR_DELETE:
            // Rename and delete share the three name texts; 232 and 235 have a text of their own
            // only for delete, and a rename with these codes uses the general table.
            if (code == 25 || code == 29 || code == 31)
                text = Named(code == 25 ? 1273 : code == 29 ? 1274 : 1275, rec.Name(4, rec.size));
            else if (kind == UI_ERROR_KIND_CHAR_DELETE && code == 232)
                text = Named(88054, rec.Name(4, rec.size));
            else if (kind == UI_ERROR_KIND_CHAR_DELETE && code == 235)
                text = Named(87738, rec.Name(4, rec.size));
            else
                text = UiErrorGetCodeText(code);
            break;
        case UI_ERROR_KIND_STORE_A:
        case UI_ERROR_KIND_STORE_B:
        case UI_ERROR_KIND_STORE_C:
            // May replace the output code with the combined one. The local code keeps the record's
            // value, so the test for 7 below is unaffected.
            text = StoreText(code, rec, errorCode);
            break;
        default:
            text = UiErrorGetCodeText(code);
            break;
    }

    // Set only by the territory text, and so only with code 8; the reconnection step below would
    // not apply to it anyway.
    if (named)
        return TextConcatCoded(u"", text);
    const char16_t* s = hasAddress ? Literal(AddressText(address).c_str()) : nullptr;
    // For this code the stored reconnection server is shown as well. With two different addresses
    // text 38864 takes both; with only one, whichever it is, text 1241 takes it.
    if (code == 7) {
        uint8_t bytes[UI_ERROR_ADDRESS_BYTES] = {};
        s_sources->reconnectServer(bytes);
        NetAddress stored;
        // A stored server that is all zero, or the same as the record's address, is left out so
        // that no address appears twice.
        if (Record::ReadAddress(bytes, &stored) && !(hasAddress && AddressesEqual(stored, address))) {
            const char16_t* q = Literal(AddressText(stored).c_str());
            if (s)
                return TextMakeCodedV(38864, P_TEXT, text, P_ADDRESS, s, P_THIRD, q, TEXT_PARAM_END);
            // The record had no address, so the stored one takes its place in the text below.
            s = q;
        }
    }
    if (s)
        return TextMakeCodedV(1241, P_TEXT, text, P_ADDRESS, s, TEXT_PARAM_END);
    // Out of the literal ring into the text system's buffers.
    return TextConcatCoded(u"", text);
}
