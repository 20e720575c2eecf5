/*
 * Checks the account template codes, the short texts that hold a skill or equipment record.
 * Records pass from the writers through packed bytes to text and back through the decoders, and a
 * sample of the texts is compared with a Python script's output for the same bytes. To reach
 * values that the writers refuse, other tests pack the fields by hand with a BitWriter, lowest
 * bits first, and expect the decoders and the code classifier to turn them down. Which attributes
 * and skills suit a profession comes from the game's constant tables, gathered on first use and
 * shared by the tests.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "account/acctmplcode.h"
#include "const/constgame.h"
#include "tests/support/testcommand.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two digits per byte, high half first, so byte 14 gives "0E". The Python script reads its input
// in this form.
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Copies into a std::vector, which gtest can compare and print.
Bytes ToBytes(const TArray<uint8_t>& array) {
    return Bytes(array.begin(), array.end());
}

// Runs one of the template writers on a fresh array. The flush has to come before the copy,
// because the last field seldom ends on a byte boundary: an empty equipment record is 19 bits long
// and takes 3 bytes.
template <typename Data>
Bytes Written(const Data& data, void (*write)(BitWriter*, const Data&)) {
    TArray<uint8_t> bytes;
    BitWriter writer;
    BitWriterInit(&writer, &bytes);
    write(&writer, data);
    BitWriterFlush(&writer);
    return ToBytes(bytes);
}

// Widens character by character, which is enough because the codes are plain ASCII.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Encodes into a fixed buffer and narrows the result up to its terminating zero. The cast loses
// nothing, since the code alphabet is ASCII.
std::string SkillCode(const AccountTemplateDataSkill& data) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountTemplateSkillEncode(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    std::string out;
    for (const char16_t* c = code; *c; ++c)
        out.push_back((char)*c);
    return out;
}

std::string EquipCode(const AccountTemplateDataEquip& data) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountTemplateEquipEncode(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    std::string out;
    for (const char16_t* c = code; *c; ++c)
        out.push_back((char)*c);
    return out;
}

// Fields written raw, as a stranger's code may hold them.
class Raw {
public:
    // The writer is handed the address of m_bytes, so both have to live in the same object for as
    // long as fields are added.
    Raw() { BitWriterInit(&m_writer, &m_bytes); }
    // Appends the value in the given number of bits and returns the object, so that a code reads
    // as one chain of fields.
    Raw& F(uint32_t bits, uint32_t value) {
        BitWriterWrite(&m_writer, bits, value);
        return *this;
    }
    // Ends the chain: the flush moves the last partial byte into m_bytes before the text is made.
    // The text is returned by value, so calling this on a temporary Raw is fine.
    std::u16string Code() {
        BitWriterFlush(&m_writer);
        TArray<char> text;
        AccountTemplateCodeToText(&text, m_bytes);
        return Wide(text.Ptr());
    }

private:
    TArray<uint8_t> m_bytes;
    BitWriter m_writer;
};

// What the constant tables allow, gathered once.
struct Tables {
    std::vector<uint32_t> attribs[CHAR_PROFESSIONS];   // by profession
    std::vector<uint32_t> primary[CHAR_PROFESSIONS];   // primary attributes by profession
    std::vector<uint32_t> plain[CHAR_PROFESSIONS];     // non-primary attributes by profession
    std::vector<uint32_t> skills[CHAR_PROFESSIONS];    // player skills by profession (0 included)
    std::vector<uint32_t> serverSkills;                // skills that are not player skills
    // Sorts each attribute and skill id under its profession by asking the constant tables, so the
    // tests follow the tables instead of fixed id lists.
    Tables() {
        for (uint32_t a = 0; a < CHAR_ATTRIBS; ++a) {
            const uint32_t p = ConstAttribGetProfession(a);
            // An attribute without a real profession would index past the arrays, so it is passed
            // over.
            if (p >= CHAR_PROFESSIONS)
                continue;
            attribs[p].push_back(a);
            (ConstAttribIsPrimary(a) ? primary[p] : plain[p]).push_back(a);
        }
        // Starts at 1 because 0 in a skill slot means that the slot is empty.
        for (uint32_t s = 1; s < SKILLS; ++s) {
            const uint32_t* row = ConstSkillGetData(s);
            if (ConstSkillIsPlayerSkill(row))
                skills[ConstSkillGetProfession(row)].push_back(s);
            else
                serverSkills.push_back(s);
        }
    }
};

const Tables& T() {
    // Built on the first call, then shared unchanged by the tests.
    static const Tables tables;
    return tables;
}

// A valid skill template drawn at random; unused fields are zero.
AccountTemplateDataSkill RandomSkill(std::mt19937& rng) {
    // Zeroing matters to the round trip, which compares whole records with memcmp: entries past
    // attribCount must equal the zeros the decoder leaves there.
    AccountTemplateDataSkill data = {};
    // The primary is 1 to 10; the secondary is 0 to 10, where 0 means none. Both may come out the
    // same.
    data.profPrimary = 1 + rng() % 10;
    data.profSecondary = rng() % 11;
    // The primary profession offers its whole attribute list, the secondary just its non-primary
    // attributes, which is the rule the decoder enforces.
    std::vector<uint32_t> attribs = T().attribs[data.profPrimary];
    if (data.profSecondary)
        attribs.insert(attribs.end(), T().plain[data.profSecondary].begin(), T().plain[data.profSecondary].end());
    if (!attribs.empty()) {
        // At most 11 attributes, since a count of 12 is refused. Ids are drawn with replacement,
        // so one attribute may appear twice and must still survive the round trip.
        data.attribCount = rng() % 12;
        for (uint32_t i = 0; i < data.attribCount; ++i) {
            data.attrib[i] = attribs[rng() % attribs.size()];
            // Ranks run from 0 to 12; 13 is refused.
            data.attribValue[i] = rng() % 13;
        }
    }
    // Skills of profession 0 are open to everyone. The loop below skips a secondary of 0 because
    // that list is already in.
    std::vector<uint32_t> skills = T().skills[0];
    for (uint32_t p : {data.profPrimary, data.profSecondary}) {
        if (p)
            skills.insert(skills.end(), T().skills[p].begin(), T().skills[p].end());
    }
    // About one slot in four stays empty, so codes with gaps between skills are covered.
    for (uint32_t& skill : data.skill)
        skill = rng() % 4 ? skills[rng() % skills.size()] : 0;
    return data;
}

AccountTemplateDataEquip RandomEquip(std::mt19937& rng) {
    AccountTemplateDataEquip data = {};
    // The count and the slot are 3-bit fields and the upgrade count a 2-bit field, so these draws
    // cover their full ranges: 0 to 7 and 0 to 3.
    data.itemCount = rng() % 8;
    for (uint32_t i = 0; i < data.itemCount; ++i) {
        AccountTemplateEquipItem& item = data.item[i];
        item.slot = rng() % 8;
        item.pvpItem = rng() % ITEM_PVP_ITEM_COUNT;
        item.upgradeCount = rng() % 4;
        for (uint32_t u = 0; u < item.upgradeCount; ++u)
            item.upgrade[u] = rng() % ITEM_PVP_UNLOCK_COUNT;
        // Draws again on colour 1, which the decoder refuses although it lies inside the range.
        do
            item.color = rng() % ITEM_COLORS;
        while (item.color == 1);
    }
    return data;
}

TEST(AccountTemplateCode, PublishedVectors) {
    AccountTemplateDataSkill skill = {};
    skill.profPrimary = 1;
    // Fields fill each byte from its lowest bit. The header 14 and version 0 give 0E; two zero
    // bits and then primary 1 put a one at bit 10, giving 04. The whole is 30 bits of head plus
    // eight 8-bit skills, 94 bits in 12 bytes.
    EXPECT_EQ(Hex(Written(skill, AccountTemplateSkillWrite)), "0E0400000000000000000000");
    EXPECT_EQ(SkillCode(skill), "OQAAAAAAAAAAAAAA");
    skill.skill[0] = 1;
    // The first skill starts at bit 30, which is the start of the sixth character, so skill 1
    // turns that character from A into B.
    EXPECT_EQ(SkillCode(skill), "OQAAABAAAAAAAAAA");
    AccountTemplateDataEquip equip = {};
    // Header 15, version 0, the id widths 9 and 9 and a 3-bit count of 0 make 19 bits: 0F, 99, 00.
    // Taken six bits at a time they are 15, 36, 9 and 0, or P, k, J and A.
    EXPECT_EQ(Hex(Written(equip, AccountTemplateEquipWrite)), "0F9900");
    EXPECT_EQ(EquipCode(equip), "PkJA");

    // Widths chosen from the data: attribute ids of 32 and more take 6 bits,
    // skill ids of 2048 and more take 12.
    for (uint32_t a = 32; a < CHAR_ATTRIBS; ++a) {
        // Looks for an attribute of profession 1 with a high id, because the primary's own
        // attributes are allowed in the record.
        if (ConstAttribGetProfession(a) != 1)
            continue;
        skill = {};
        skill.profPrimary = 1;
        skill.attribCount = 1;
        skill.attrib[0] = a;
        const Bytes bytes = Written(skill, AccountTemplateSkillWrite);
        BitReader reader;
        BitReaderInit(&reader, bytes.data(), (uint32_t)bytes.size());
        // Skips header and version (8), the profession width (2), both professions (8) and the
        // attribute count (4) to reach the attribute width.
        BitReaderRead(&reader, 8 + 2 + 8 + 4);
        // The width is stored less 4, so 2 stands for 6 bits.
        EXPECT_EQ(BitReaderRead(&reader, 4), 2u);
        // One such attribute settles the width; without one in the tables this check is passed
        // over.
        break;
    }
    skill = {};
    skill.profPrimary = 1;
    skill.skill[7] = 3000;
    const Bytes bytes = Written(skill, AccountTemplateSkillWrite);
    // Skill 3000 needs 12 bits, and the width applies to all eight slots, even the empty ones: 30
    // + 8 * 12 = 126 bits, rounded up to 16 bytes.
    EXPECT_EQ(bytes.size(), (8 + 2 + 8 + 4 + 4 + 4 + 8 * 12 + 7) / 8u);
}

TEST(AccountTemplateCode, RandomRecordsRoundTripAndMatchTheOracle) {
    // A fixed seed, so that a failing record comes back on the next run.
    std::mt19937 rng(60);
    // Entry i of written belongs to entry i of codes; the comparison with the script depends on
    // both growing together.
    std::vector<Bytes> written;
    std::vector<std::string> codes;
    for (int i = 0; i < 10000; ++i) {
        if (i % 2) {
            const AccountTemplateDataSkill data = RandomSkill(rng);
            const std::string code = SkillCode(data);
            AccountTemplateDataSkill back;
            // 99 is not an expected result, so the check below also shows that the decoder sets
            // the error on success.
            uint32_t error = 99;
            ASSERT_TRUE(AccountTemplateSkillDecode(Wide(code).c_str(), &back, &error)) << code;
            EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
            ASSERT_EQ(memcmp(&back, &data, sizeof(data)), 0) << code;
            EXPECT_EQ(AccountTemplateGetCodeType(Wide(code).c_str()), ACCOUNT_TEMPLATE_CODE_SKILL);
            // Every tenth record of each kind goes to the script, 500 skill and 500 equipment
            // codes out of 10000.
            if (i % 20 == 1) {
                written.push_back(Written(data, AccountTemplateSkillWrite));
                codes.push_back(code);
            }
        } else {
            const AccountTemplateDataEquip data = RandomEquip(rng);
            const std::string code = EquipCode(data);
            AccountTemplateDataEquip back;
            uint32_t error = 99;
            ASSERT_TRUE(AccountTemplateEquipDecode(Wide(code).c_str(), &back, &error)) << code;
            EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
            ASSERT_EQ(memcmp(&back, &data, sizeof(data)), 0) << code;
            EXPECT_EQ(AccountTemplateGetCodeType(Wide(code).c_str()), ACCOUNT_TEMPLATE_CODE_EQUIP);
            if (i % 20 == 0) {
                written.push_back(Written(data, AccountTemplateEquipWrite));
                codes.push_back(code);
            }
        }
    }
    // Odd lengths too: the last group reads missing bits as zero.
    for (uint32_t n = 1; n <= 9; ++n) {
        // Random bytes rather than a template, since this part is about the text alphabet and not
        // about fields.
        Bytes bytes(n);
        for (uint8_t& b : bytes)
            b = (uint8_t)rng();
        TArray<uint8_t> array;
        array.Assign(bytes.data(), n);
        TArray<char> text;
        AccountTemplateCodeToText(&text, array);
        written.push_back(bytes);
        codes.push_back(text.Ptr());
        // Back to the same bytes.
        TArray<uint8_t> back;
        AccountTemplateCodeFromText(&back, text.Ptr());
        // The bytes read back may outnumber the ones put in: a single byte needs two characters,
        // which carry 12 bits. So the first n bytes are compared and the count is a lower bound.
        ASSERT_GE(back.Count(), n);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + n), bytes);
    }

    const std::string python = TestPythonWith(TQ_PYTHON, "base64");
    // A missing interpreter fails the test instead of skipping the comparison.
    ASSERT_FALSE(python.empty()) << "no Python to run the oracle";
    // The process id in the name keeps test processes that run side by side from writing the same
    // file.
    const std::string input = testing::TempDir() + std::to_string(getpid()) + "_tmplcode_oracle_in.txt";
    FILE* file = fopen(input.c_str(), "w");
    ASSERT_TRUE(file);
    for (const Bytes& bytes : written)
        fprintf(file, "%s\n", Hex(bytes).c_str());
    // Closing pushes the buffered lines to disk before the script reads them.
    fclose(file);
    std::string out;
    ASSERT_TRUE(TestCommandOutput(python + " " + TQ_TMPL_ORACLE + " < " + input, &out));
    std::string expected;
    for (const std::string& code : codes)
        expected += code + "\n";
    // One comparison of the whole output, so a missing, extra or reordered line fails as well as a
    // wrong code.
    EXPECT_EQ(out, expected);
    remove(input.c_str());
}

TEST(AccountTemplateCode, TextEndsAtTheFirstCharacterOutsideTheAlphabet) {
    // "OQAAABAA" then a blank: the rest is ignored, and the fields that are
    // missing make the template invalid.
    const struct {
        std::u16string code;
        bool valid;
    } cases[] = {
        {u"OQAAABAAAAAAAAAA", true},
        {u"OQAAABAAAAAAAAAA\r\n", true},
        {u"OQAAABAAAAAAAAAA AAAA", true},
        {u"OQAAABAA AAAAAAAA", false},
        {u"OQAAABAA\u00e9AAAAAAA", false},  // a character beyond the narrow alphabet ends it too
        {u"", false},
    };
    // Stopping after eight characters leaves 48 bits. The head takes 30 and two skills 16 more, so
    // the third skill, bits 46 to 53, runs out of input.
    for (const auto& c : cases) {
        AccountTemplateDataSkill data;
        // Filled with a pattern so that the zeros expected after a failure must come from the
        // decoder.
        memset(&data, 0xAB, sizeof(data));
        uint32_t error = 99;
        EXPECT_EQ(AccountTemplateSkillDecode(c.code.c_str(), &data, &error), c.valid);
        EXPECT_EQ(error, c.valid ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_INVALID);
        if (c.valid) {
            EXPECT_EQ(data.skill[0], 1u);
        } else {
            const AccountTemplateDataSkill zero = {};
            EXPECT_EQ(memcmp(&data, &zero, sizeof(data)), 0) << "a failed decode leaves the record zeroed";
        }
    }
}

TEST(AccountTemplateCode, HeadersClassify) {
    AccountTemplateDataSkill skill = {};
    skill.profPrimary = 1;
    const std::u16string skillCode = Wide(SkillCode(skill));
    const std::u16string equipCode = Wide(EquipCode({}));
    // An older skill code: four bits 0, then the body at once.
    Raw olderSkill;
    // Header 0 with no version after it, profession width 0, primary 1, secondary 0, no
    // attributes, and the two width fields at 0. The loop adds eight empty skills of 8 bits.
    olderSkill.F(4, 0).F(2, 0).F(4, 1).F(4, 0).F(4, 0).F(4, 0).F(4, 0);
    for (int i = 0; i < 8; ++i)
        olderSkill.F(8, 0);
    const std::u16string older = olderSkill.Code();
    // An older equipment code: four bits 1.
    const std::u16string olderEquip = Raw().F(4, 1).F(4, 9).F(4, 9).F(3, 0).Code();
    // Version 1.
    Raw badVersion;
    // The same body behind header 14, but with 1 in the version field, so the version is what gets
    // it refused.
    badVersion.F(4, 14).F(4, 1).F(2, 0).F(4, 1).F(4, 0).F(4, 0).F(4, 0).F(4, 0);
    for (int i = 0; i < 8; ++i)
        badVersion.F(8, 0);
    const std::u16string version = badVersion.Code();
    const std::u16string equipVersion = Raw().F(4, 15).F(4, 2).F(4, 9).F(4, 9).F(3, 0).Code();

    // The older skill code is accepted by both decoders, yet the classifier must call it a skill
    // code. The two decoders are therefore no substitute for AccountTemplateGetCodeType.
    const struct {
        const char* what;
        std::u16string code;
        bool skill, equip;
        uint32_t kind;
    } cases[] = {
        {"skill", skillCode, true, false, ACCOUNT_TEMPLATE_CODE_SKILL},
        {"equipment", equipCode, false, true, ACCOUNT_TEMPLATE_CODE_EQUIP},
        {"older skill", older, true, true, ACCOUNT_TEMPLATE_CODE_SKILL},
        {"older equipment", olderEquip, false, true, ACCOUNT_TEMPLATE_CODE_EQUIP},
        {"skill version 1", version, false, false, ACCOUNT_TEMPLATE_CODE_INVALID},
        {"equipment version 2", equipVersion, false, false, ACCOUNT_TEMPLATE_CODE_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccountTemplateDataSkill s;
        AccountTemplateDataEquip e;
        uint32_t error = 99;
        EXPECT_EQ(AccountTemplateSkillDecode(c.code.c_str(), &s, &error), c.skill);
        EXPECT_EQ(error, c.skill ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_INVALID);
        EXPECT_EQ(AccountTemplateEquipDecode(c.code.c_str(), &e, &error), c.equip);
        EXPECT_EQ(error, c.equip ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_INVALID);
        EXPECT_EQ(AccountTemplateGetCodeType(c.code.c_str()), c.kind);
    }
}

// A skill code written field by field: {primary, secondary, attributes
// {id, rank}..., count override, skills}.
struct SkillFields {
    uint32_t primary = 1, secondary = 0;
    std::vector<std::pair<uint32_t, uint32_t>> attribs;
    uint32_t count = 0xFFFFFFFF;  // the attribute count written; the list size when unset
    uint32_t skills[8] = {};
    uint32_t cutBits = 0;  // bits dropped from the end
};

// Packs the fields at fixed widths whatever their values: 4 bits for professions and ranks, 6 for
// attribute ids, 12 for skill ids. Bad values such as profession 11, attribute 51 or skill 4095
// thus reach the decoder unchanged.
std::u16string SkillRaw(const SkillFields& f) {
    TArray<uint8_t> bytes;
    BitWriter w;
    BitWriterInit(&w, &bytes);
    BitWriterWrite(&w, 4, 14);
    BitWriterWrite(&w, 4, 0);
    BitWriterWrite(&w, 2, 0);
    BitWriterWrite(&w, 4, f.primary);
    BitWriterWrite(&w, 4, f.secondary);
    // The count can be made to disagree with the entries that follow it.
    BitWriterWrite(&w, 4, f.count == 0xFFFFFFFF ? (uint32_t)f.attribs.size() : f.count);
    // Widths are stored less a base: 2 here means 4 + 2 = 6 bits per attribute id, and the 4 after
    // the attributes means 8 + 4 = 12 bits per skill.
    BitWriterWrite(&w, 4, 2);
    for (const auto& a : f.attribs) {
        BitWriterWrite(&w, 6, a.first);
        BitWriterWrite(&w, 4, a.second);
    }
    BitWriterWrite(&w, 4, 4);
    for (uint32_t s : f.skills)
        BitWriterWrite(&w, 12, s);
    BitWriterFlush(&w);
    // Counted from the padded bytes. Two attributes give 146 bits in 19 bytes, or 152 bits; a cut
    // of 18 leaves 134, which is 22 whole characters or 132 bits, short of the last skill's end.
    uint32_t bits = bytes.Count() * 8 - f.cutBits;
    TArray<uint8_t> cut;
    cut.Assign(bytes.Ptr(), (bits + 7) / 8);
    // Whole characters only: a cut must lose bits, not pad them back.
    TArray<char> text;
    AccountTemplateCodeToText(&text, cut);
    std::string s(text.Ptr());
    if (f.cutBits)
        s.resize(bits / 6);
    return Wide(s);
}

// The lowest profession besides a and b that has both attributes and skills, or 0 if there is
// none. Callers must check for 0, which is no profession to test with.
uint32_t OtherProfession(uint32_t a, uint32_t b) {
    for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p) {
        if (p != a && p != b && !T().attribs[p].empty() && !T().skills[p].empty())
            return p;
    }
    return 0;
}

TEST(AccountTemplateCode, EachSkillRuleRejects) {
    const uint32_t primary = 1, secondary = 2;
    // The cases below take the first element of these lists, so an empty one has to stop the test
    // here.
    ASSERT_FALSE(T().primary[primary].empty());
    ASSERT_FALSE(T().primary[secondary].empty());
    ASSERT_FALSE(T().plain[secondary].empty());
    ASSERT_FALSE(T().skills[primary].empty());
    ASSERT_FALSE(T().serverSkills.empty());
    const uint32_t other = OtherProfession(primary, secondary);
    ASSERT_NE(other, 0u);
    // A skill of the primary's own profession that is not a player skill: the profession rule is
    // met, leaving the player-skill rule to refuse it.
    uint32_t serverSkillOfPrimary = 0;
    for (uint32_t s : T().serverSkills) {
        if (ConstSkillGetProfession(ConstSkillGetData(s)) == primary)
            serverSkillOfPrimary = s;
    }
    ASSERT_NE(serverSkillOfPrimary, 0u);

    SkillFields good;
    good.primary = primary;
    good.secondary = secondary;
    // Rank 12 is the highest allowed, so the valid case also tests that limit, with 13 as its
    // counterpart below.
    good.attribs = {{T().primary[primary][0], 12}, {T().plain[secondary][0], 3}};
    good.skills[0] = T().skills[primary][0];
    good.skills[7] = T().skills[secondary].empty() ? 0 : T().skills[secondary][0];

    struct Case {
        const char* what;
        SkillFields fields;
        bool valid;
    };
    std::vector<Case> cases;
    cases.push_back({"valid", good, true});
    // Applies one edit to a copy of the good record and expects a refusal. As the unedited record
    // is accepted, the edit must be the cause.
    auto add = [&](const char* what, auto edit) {
        SkillFields f = good;
        edit(f);
        cases.push_back({what, f, false});
    };
    // The attributes are cleared in the profession cases so that they cannot be what gets the code
    // refused.
    add("primary 0", [](SkillFields& f) { f.primary = 0; f.attribs.clear(); });
    add("primary 11", [](SkillFields& f) { f.primary = 11; f.attribs.clear(); });
    add("secondary 11", [](SkillFields& f) { f.secondary = 11; f.attribs.clear(); });
    add("rank 13", [](SkillFields& f) { f.attribs[0].second = 13; });
    add("attribute 51", [](SkillFields& f) { f.attribs[1].first = 51; });
    add("attribute of another profession", [&](SkillFields& f) { f.attribs[1].first = T().attribs[other][0]; });
    add("primary attribute of the secondary", [&](SkillFields& f) { f.attribs[1].first = T().primary[secondary][0]; });
    add("skill 3433", [](SkillFields& f) { f.skills[3] = SKILLS; });
    add("skill 4095", [](SkillFields& f) { f.skills[3] = 4095; });
    add("not a player skill", [&](SkillFields& f) { f.skills[3] = serverSkillOfPrimary; });
    add("skill of another profession", [&](SkillFields& f) { f.skills[3] = T().skills[other][0]; });
    add("bits missing", [](SkillFields& f) { f.cutBits = 18; });
    // Fills up with copies of a valid attribute, so nothing but the number of entries is wrong.
    add("attribute count 12", [](SkillFields& f) {
        f.attribs.resize(12, f.attribs[0]);
    });
    add("attribute count 15 with 12 entries", [](SkillFields& f) {
        f.attribs.resize(12, f.attribs[0]);
        f.count = 15;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string code = SkillRaw(c.fields);
        AccountTemplateDataSkill data;
        uint32_t error = 99;
        EXPECT_EQ(AccountTemplateSkillDecode(code.c_str(), &data, &error), c.valid);
        EXPECT_EQ(AccountTemplateGetCodeType(code.c_str()),
                  c.valid ? ACCOUNT_TEMPLATE_CODE_SKILL : ACCOUNT_TEMPLATE_CODE_INVALID);
    }
    // A count of 12 to 15 consumes twelve entries, no more: the skills after
    // them are read where they stand.
    SkillFields f = good;
    // Twelve entries with a count of 15. Reading fifteen would take 30 bits too many, at 10 bits
    // an entry, and the skills would come out shifted.
    f.attribs.resize(12, f.attribs[0]);
    f.count = 15;
    TArray<uint8_t> bytes;
    const std::u16string code = SkillRaw(f);
    std::string narrow(code.begin(), code.end());
    AccountTemplateCodeFromText(&bytes, narrow.c_str());
    BitReader reader;
    BitReaderInitArray(&reader, bytes);
    AccountTemplateDataSkill data;
    // The plain reader refuses the record but leaves in it what it read, unlike
    // AccountTemplateSkillDecode, which zeroes it. The clear m_error shows that the refusal is
    // about the count and not about missing bits.
    EXPECT_FALSE(AccountTemplateSkillReadCode(&data, &reader));
    EXPECT_FALSE(reader.m_error);
    EXPECT_EQ(data.attribCount, 15u);
    EXPECT_EQ(data.skill[0], good.skills[0]);
    EXPECT_EQ(data.skill[7], good.skills[7]);
}

TEST(AccountTemplateCode, EachEquipmentRuleRejects) {
    struct Item {
        uint32_t slot, pvp, count, color, up[3];
    };
    // Builds an equipment code by hand: 19 bits of head, then 18 bits per item plus 9 for each
    // upgrade. cutChars drops characters from the end of the text.
    auto code = [](std::vector<Item> items, uint32_t cutChars = 0) {
        Raw raw;
        raw.F(4, 15).F(4, 0).F(4, 9).F(4, 9).F(3, (uint32_t)items.size());
        for (const Item& i : items) {
            raw.F(3, i.slot).F(9, i.pvp).F(2, i.count).F(4, i.color);
            for (uint32_t u = 0; u < i.count; ++u)
                raw.F(9, i.up[u]);
        }
        std::u16string text = raw.Code();
        text.resize(text.size() - cutChars);
        return text;
    };
    // Every field but the later upgrades sits at its upper limit: slot 7, item 339, three
    // upgrades, colour 13, upgrade 389. The refused cases then step just past these limits.
    const Item good = {7, 339, 3, 13, {389, 0, 5}};
    // Some faults sit in the second item or the second upgrade, so a check of the first entry
    // alone would not pass. Two good items need 19 + 2 * 45 = 109 bits, and cutting three
    // characters, 18 bits, eats into the last one.
    const struct {
        const char* what;
        std::u16string code;
        bool valid;
    } cases[] = {
        {"valid", code({good, good}), true},
        {"colour 0", code({{0, 0, 0, 0, {}}}), true},
        {"PvP item 340", code({good, {0, 340, 0, 0, {}}}), false},
        {"PvP item 511", code({{0, 511, 0, 0, {}}}), false},
        {"colour 1", code({{0, 0, 0, 1, {}}}), false},
        {"colour 14", code({{0, 0, 0, 14, {}}}), false},
        {"upgrade 390", code({{0, 0, 2, 0, {0, 390, 0}}}), false},
        {"bits missing", code({good, good}, 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccountTemplateDataEquip data;
        uint32_t error = 99;
        EXPECT_EQ(AccountTemplateEquipDecode(c.code.c_str(), &data, &error), c.valid);
        EXPECT_EQ(error, c.valid ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_INVALID);
        EXPECT_EQ(AccountTemplateGetCodeType(c.code.c_str()),
                  c.valid ? ACCOUNT_TEMPLATE_CODE_EQUIP : ACCOUNT_TEMPLATE_CODE_INVALID);
    }
}

TEST(AccountTemplateCode, SecondaryProfessionCleanUp) {
    AccountTemplateDataSkill data = {};
    data.profPrimary = 1;
    data.profSecondary = 2;
    data.attribCount = 1;
    // The one attribute belongs to the primary and every skill slot is empty, so nothing uses
    // profession 2 and it may be cleared.
    data.attrib[0] = T().primary[1][0];
    AccountTemplateDataSkill cleared = data;
    EXPECT_FALSE(AccountTemplateSkillUsesSecondary(data));
    AccountTemplateSkillClearSecondary(&cleared);
    EXPECT_EQ(cleared.profSecondary, 0u);
    // An attribute of the secondary keeps it; so does a skill of it.
    data.attrib[1] = T().plain[2][0];
    // The attribute of profession 2 already stands in attrib[1], but attribCount is still 1.
    EXPECT_FALSE(AccountTemplateSkillUsesSecondary(data)) << "only the first attribCount entries count";
    data.attribCount = 2;
    EXPECT_TRUE(AccountTemplateSkillUsesSecondary(data));
    // Takes the attribute out of the count again, so that the skill alone has to keep the
    // secondary.
    data.attribCount = 1;
    data.skill[5] = T().skills[2][0];
    EXPECT_TRUE(AccountTemplateSkillUsesSecondary(data));
    cleared = data;
    AccountTemplateSkillClearSecondary(&cleared);
    EXPECT_EQ(cleared.profSecondary, 2u);
    // Out-of-range ids are passed over, not looked up.
    data.skill[5] = 60000;
    // A count above what a valid record holds must not lead the scan past the attribute array.
    data.attribCount = 14;
    data.attrib[0] = 400;
    data.attrib[1] = 401;
    EXPECT_FALSE(AccountTemplateSkillUsesSecondary(data));
}

// EXPECT_DEATH runs the write in a child process and matches the text against its error output, so
// the records here live on and can be changed between checks.
TEST(AccountTemplateCodeDeathTest, WritersRefuseWhatNoCodeHolds) {
    AccountTemplateDataSkill skill = {};
    skill.profPrimary = 11;
    EXPECT_DEATH(Written(skill, AccountTemplateSkillWrite), "profPrimary");
    // The profession has to be valid again, or the write would stop there before reaching the
    // attribute count.
    skill.profPrimary = 1;
    skill.attribCount = 12;
    EXPECT_DEATH(Written(skill, AccountTemplateSkillWrite), "attribCount");
    AccountTemplateDataEquip equip = {};
    equip.itemCount = 1;
    // Item ids are written in 9 bits, which hold up to 511, so 512 is the first id that does not
    // fit.
    equip.item[0].pvpItem = 512;
    EXPECT_DEATH(Written(equip, AccountTemplateEquipWrite), "MathBitMaskCreate");
}

}  // namespace
