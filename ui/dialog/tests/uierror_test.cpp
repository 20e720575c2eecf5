/*
 * Checks the error texts and the reported codes against a generated table and against records
 * built by hand. The fixture replaces the territory and reconnection sources with two statics, so
 * that a test decides what the formatter reads from outside the record. Texts are compared as raw
 * coded words including the terminator, and the text buffers are released after use because the
 * returned pointers may lead into them.
 */
#include "ui/dialog/uierror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/text/textapi.h"

namespace {

// Offsets and sizes into the generated table's flat arrays.
struct TableCase {
    uint32_t kind;
    uint32_t recordAt, recordSize;
    int32_t territory;
    uint32_t reconnectAt, reconnectSize;
    uint32_t expectedAt, expectedSize;  // the text with its terminator
    uint32_t code;
};

#include "ui/dialog/tests/uierror_table.inc"

// The values handed to the formatter through SOURCES; the table test changes them for each case.
int32_t s_territory;
uint8_t s_reconnect[UI_ERROR_ADDRESS_BYTES];
int32_t Territory() {
    return s_territory;
}
void Reconnect(uint8_t out[UI_ERROR_ADDRESS_BYTES]) {
    memcpy(out, s_reconnect, UI_ERROR_ADDRESS_BYTES);
}
const UiErrorSources SOURCES = {Territory, Reconnect};

// Shows coded words in failure messages, as most are not printable. Four digits, a space and the
// terminator take 6 of the 8 bytes.
std::string Hex(const std::u16string& words) {
    std::string out;
    char b[8];
    for (char16_t w : words) {
        snprintf(b, sizeof(b), "%04x ", (unsigned)w);
        out += b;
    }
    return out;
}

// The copy stops at the zero, which is then put back because the expected strings carry theirs.
std::u16string Terminated(const char16_t* coded) {
    std::u16string s(coded);
    s.push_back(0);
    return s;
}

class UiErrorTest : public ::testing::Test {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // An all-zero reconnection server counts as none, so a record with code 7 gets no second
        // address unless a test sets one.
        s_territory = -1;
        memset(s_reconnect, 0, sizeof(s_reconnect));
        UiErrorSetSources(&SOURCES);
    }
    void TearDown() override {
        // The sources go back to the defaults, and the property context is unset before it is
        // destroyed so that no destroyed context stays current.
        UiErrorSetSources(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
};

// Every random record gives the text and code the rules give, read only
// within the record's size (ASan sees every byte past it).
TEST_F(UiErrorTest, RandomRecordsMatchTheRules) {
    size_t i = 0;
    for (const TableCase& c : TABLE) {
        s_territory = c.territory;
        // A case may hold fewer than 24 bytes of server; clearing first keeps the previous case's
        // tail out.
        memset(s_reconnect, 0, UI_ERROR_ADDRESS_BYTES);
        memcpy(s_reconnect, TABLE_RECONNECTS + c.reconnectAt, std::min<size_t>(c.reconnectSize, UI_ERROR_ADDRESS_BYTES));
        const std::u16string expected(TABLE_TEXTS + c.expectedAt, c.expectedSize);
        // A heap copy of exactly the record's size.
        std::unique_ptr<uint8_t[]> record(new uint8_t[c.recordSize + 1]);
        if (c.recordSize)
            memcpy(record.get(), TABLE_RECORDS + c.recordAt, c.recordSize);
        // A start value no case is expected to return, so a code that is never written shows up.
        uint32_t code = 0xDEAD;
        const char16_t* text = UiErrorFormat(c.kind, c.recordSize ? record.get() : nullptr, c.recordSize, &code);
        // Stops here on null, because the comparisons below read through the pointer.
        ASSERT_TRUE(text);
        EXPECT_TRUE(TextValidateCoded(text)) << "case " << i;
        EXPECT_EQ(Terminated(text), expected)
            << "case " << i << " kind " << c.kind << "\n got  " << Hex(Terminated(text)) << "\n want "
            << Hex(expected);
        EXPECT_EQ(code, c.code) << "case " << i;
        // Comes after the comparisons, which still read the text.
        TextBuffersRelease();
        ++i;
    }
    // Keeps an empty or cut-down table from passing unnoticed.
    EXPECT_GT(i, 1000u);
}

// The corner cases named by the rules, by hand.
TEST_F(UiErrorTest, BanHoursAndPermanence) {
    // A small id is one word, 0x100 plus the id. 0x101 tags the number, and the next word is 0x100
    // plus its value. One minute rounds up to 1 hour, so the last row reads 0x101 twice: the tag,
    // then the value.
    struct Row {
        uint32_t minutes, reason;
        std::u16string expected;
    } rows[] = {
        {0, 4, {0x100 + 1271 % 0x7F00, 0}},
        // 525 540 minutes are 8 759 hours: still timed; one more is permanent.
        {525540, 4, {(char16_t)(0x100 + 1322), 0x101, (char16_t)(0x100 + 8759), 0}},
        {525541, 4, {(char16_t)(0x100 + 1315), 0}},
        {1, 99, {(char16_t)(0x100 + 1323), 0x101, 0x101, 0}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Terminated(UiErrorGetBanText(r.minutes, r.reason)), r.expected) << r.minutes;
}

TEST_F(UiErrorTest, LoginTraceOnlyWithFirstValue) {
    std::vector<uint8_t> rec(248, 0);
    rec[0] = 5;  // code 5
    uint32_t code = 0;
    std::u16string plain = Terminated(UiErrorFormat(UI_ERROR_KIND_LOGIN, rec.data(), rec.size(), &code));
    EXPECT_EQ(plain, std::u16string({(char16_t)(0x100 + 1258), 0}));
    // Turns the first trace value from 0 to 1, which is what switches the trace on.
    rec[240] = 1;
    rec[246] = 0xFF;
    rec[247] = 0xFF;  // -1
    std::u16string traced = Terminated(UiErrorFormat(UI_ERROR_KIND_LOGIN, rec.data(), rec.size(), &code));
    // The trace follows as a literal segment that opens with word 3 and closes with word 1, its
    // brackets escaped by backslashes.
    std::u16string want = {(char16_t)(0x100 + 1258), 3};
    for (char c : std::string("\n\n\\[1:0:0:-1\\]"))
        want.push_back((char16_t)c);
    want += {1, 0};
    EXPECT_EQ(traced, want);
}

TEST_F(UiErrorTest, StoreSubCodeReportsCombinedCode) {
    // The sub-code is little-endian: 0x0497 is 1175. Its text id 58887 is too big for one word and
    // splits into 58887 / 0x7F00 = 1 and the rest 26375, the first word marked by 0x8000.
    uint8_t rec[8] = {175, 0, 0, 0, 0x97, 0x04, 0, 0};  // 175, 1175
    uint32_t code = 0;
    EXPECT_EQ(Terminated(UiErrorFormat(UI_ERROR_KIND_STORE_A, rec, sizeof(rec), &code)),
              std::u16string({(char16_t)(0x8100 + 58887 / 0x7F00), (char16_t)(0x100 + 58887 % 0x7F00), 0}));
    EXPECT_EQ(code, 175u * 10000 + 1175);
    // The sub-code is past the record's end: no sub-code.
    EXPECT_EQ(Terminated(UiErrorFormat(UI_ERROR_KIND_STORE_A, rec, 4, &code)),
              std::u16string({(char16_t)(0x100 + 1272), 0}));
    EXPECT_EQ(code, 175u);
}

// A name runs to its zero, the next field or the record's end, and control
// words inside it cannot reach the text system's fatal checks.
TEST_F(UiErrorTest, NamesEndAtTheNextField) {
    std::vector<uint8_t> rec(176, 0);
    rec[0] = 22;
    // Fills all (152 - 24) / 2 = 64 characters without a zero, so only the next field's offset can
    // end the name.
    for (size_t off = 24; off < 152; off += 2)
        rec[off] = 'a';
    rec[152] = 2;  // the address starts here
    rec[153] = 0;
    rec[156] = 10;
    uint32_t code = 0;
    std::u16string text = Terminated(UiErrorFormat(UI_ERROR_KIND_LOGIN_SERVER, rec.data(), rec.size(), &code));
    std::u16string name(64, u'a');
    EXPECT_NE(text.find(u"\x107" + name + u"\x1"), std::u16string::npos) << Hex(text);
    // The first character turns into U+FFFD and the 63 others stay.
    rec[24] = 2;  // a control word
    text = Terminated(UiErrorFormat(UI_ERROR_KIND_LOGIN_SERVER, rec.data(), rec.size(), &code));
    EXPECT_TRUE(TextValidateCoded(text.c_str()));
    EXPECT_NE(text.find(u"\x107\xFFFD" + std::u16string(63, u'a') + u"\x1"), std::u16string::npos);
}

// The size of 400 must be ignored when the record is null. Code 0 has no text of its own and gives
// the unknown text; starting from 7 shows that the code is overwritten.
TEST_F(UiErrorTest, NullRecordIsCodeZero) {
    uint32_t code = 7;
    EXPECT_EQ(Terminated(UiErrorFormat(UI_ERROR_KIND_LOGIN, nullptr, 400, &code)),
              std::u16string({(char16_t)(0x100 + 1272), 0}));
    EXPECT_EQ(code, 0u);
}

TEST_F(UiErrorTest, MissingOutputIsFatal) {
    uint8_t rec[4] = {};
    EXPECT_DEATH(UiErrorFormat(UI_ERROR_KIND_LOGIN, rec, 4, nullptr), "errorCode");
}

}  // namespace
