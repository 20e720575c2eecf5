/*
 * Checks sound categories: their name keys, the profile file that sets them up, and how many
 * sounds each one allows. Tests write a small profile, load it and look categories up by key. Keys
 * and allowances are also compared with the text output of a separate model, run with the same
 * inputs. Allowances change when SndCategoryUpdateAllowances gets a headroom or SndUpdate runs, so
 * those calls come before the checks that depend on them.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/sound/sndcat.h"
#include "engine/sound/tests/sndtest.h"
#include "tests/support/testlog.h"

namespace {

// Writes a UTF-16 profile file and returns its path.
std::u16string WriteProfile(const std::string& name, const std::string& body) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    // The byte order mark for little-endian UTF-16; each character below therefore goes out low
    // byte first.
    out.put((char)0xFF);
    out.put((char)0xFE);
    for (char c : body) {
        out.put(c);
        // A zero high byte is right only for ASCII text, so profile bodies must keep to that. The
        // returned path is widened one char at a time under the same limit.
        out.put(0);
    }
    out.close();
    return std::u16string(path.begin(), path.end());
}

using SoundCategories = SoundFixture;

TEST(SoundCategoryKeys, EqualTheModel) {
    const char* names[] = {"", "a", "k", "u", "v", "w", "y", "z", "music", "ambient", "voice", "UI", "foot1",
                           "zzzzzzz", "abcdefg", "v_v", "dialog"};
    std::string args = "keys";
    for (const char* n : names)
        args += std::string(" '") + n + "'";
    std::vector<std::string> model = RunModel(args);
    // Must be fatal, because the loop below indexes the model's lines by name.
    ASSERT_EQ(model.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        char ours[16];
        // Compared as text, so the format has to match the model's: 0x and eight lower-case
        // digits.
        snprintf(ours, sizeof(ours), "0x%08x", SndCategoryKey(names[i]));
        EXPECT_EQ(ours, model[i]) << names[i];
    }
    // Ties the built-in constant to the hash, so that a section called music reaches the built-in
    // category.
    EXPECT_EQ(SndCategoryKey("music"), SND_CATEGORY_MUSIC);
}

TEST_F(SoundCategories, LoadsSectionsWithDefaultsAndClamps) {
    LogCapture log;
    SndLoadCategories(WriteProfile("cat1.ini",
                                   "[effects]\r\nVolume=-300\r\nMaxSounds=10\r\nMinSounds=2\r\n"
                                   "[toolongname]\r\nVolume=-1\r\n"
                                   "[seven77]\r\nSoundType=9\r\n3DMode=-4\r\n"
                                   "[ui]\r\nSoundType=2\r\n3DMode=2\r\nMute=1\r\n").c_str());
    EXPECT_TRUE(LogCapture::Has("1:Sound: Category name 'toolongname' is longer than seven characters"));
    // Effects was not given and falls back to -10000, and the allowance starts at MaxSounds before
    // any headroom update.
    CSndCategory* fx = SndCategoryLookup(SndCategoryKey("effects"));
    EXPECT_EQ(fx->Volume(), -300);
    EXPECT_EQ(fx->Effects(), -10000);
    EXPECT_EQ(fx->Allowance(), 10);
    EXPECT_STREQ(fx->Name(), "effects");
    // Seven characters is the longest name accepted. SoundType 9 is brought down to 4, and 3DMode
    // -4 up to 0.
    CSndCategory* seven = SndCategoryLookup(SndCategoryKey("seven77"));
    EXPECT_STREQ(seven->Name(), "seven77");
    EXPECT_EQ(seven->SoundType(), 4);
    EXPECT_EQ(seven->ThreeDMode(), 0);
    CSndCategory* ui = SndCategoryLookup(SndCategoryKey("ui"));
    EXPECT_EQ(ui->SoundType(), 2);
    EXPECT_EQ(ui->ThreeDMode(), 2);
    // Mute takes the allowance to 0 although the section sets no sound limits.
    EXPECT_EQ(ui->Allowance(), 0);
    // The file names no default category: its sounds are refused.
    CSndCategory* other = SndCategoryLookup(0x31234567);
    EXPECT_EQ(other, SndCategoryLookup(SND_CATEGORY_DEFAULT));
    EXPECT_EQ(other->Allowance(), 0);
}

// Levels from the file are added to other levels later: they are kept to
// the span a level can mean, so no sum of them overflows.
TEST_F(SoundCategories, LevelsAreKeptToTheirSpan) {
    SndLoadCategories(WriteProfile("cat5.ini",
                                   "[loud]\r\nVolume=2147483647\r\nEffects=2147483647\r\n"
                                   "[quiet]\r\nVolume=-2147483648\r\nEffects=-2147483648\r\n"
                                   "[plain]\r\nVolume=-2500\r\nEffects=-700\r\n").c_str());
    struct Case {
        const char* name;
        int32_t volume, effects;
    } cases[] = {{"loud", 10000, 10000}, {"quiet", -10000, -10000}, {"plain", -2500, -700}};
    // The first two cases use the int32 limits and end at 10000 and -10000; the plain one lies
    // inside the span and must come through unchanged.
    for (const Case& c : cases) {
        CSndCategory* category = SndCategoryLookup(SndCategoryKey(c.name));
        EXPECT_EQ(category->Volume(), c.volume) << c.name;
        EXPECT_EQ(category->Effects(), c.effects) << c.name;
    }
}

TEST_F(SoundCategories, WithoutAFileEveryKindGetsTheGenerousLimits) {
    LogCapture log;
    SndLoadCategories(u"/nonexistent/snd.ini");
    EXPECT_TRUE(LogCapture::Has("2:Sound: Failed to load category init file /nonexistent/snd.ini"));
    // No category has this key, so the lookup gives the fallback. Its allowance is 8 at first, 12
    // at full headroom and 4 at none, whereas a loaded file without a default section refuses such
    // sounds.
    CSndCategory* c = SndCategoryLookup(0x30000001);
    EXPECT_EQ(c->Allowance(), 8);
    SndCategoryUpdateAllowances(1.0f);
    EXPECT_EQ(c->Allowance(), 12);
    SndCategoryUpdateAllowances(0.0f);
    EXPECT_EQ(c->Allowance(), 4);
}

TEST_F(SoundCategories, AllowanceFollowsHeadroomAsTheModel) {
    SndLoadCategories(WriteProfile("cat2.ini", "[a]\r\nMinSounds=4\r\nMaxSounds=8\r\n").c_str());
    CSndCategory* a = SndCategoryLookup(SndCategoryKey("a"));
    // The fixed seed repeats the same draws from run to run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> head(0.0f, 1.0f);
    std::vector<float> heads = {0.5f, 0.6f, 0.75f, 1.0f};
    // Three decimals survive the stream's default six significant digits, so the model reads the
    // same headroom that is passed to the code here.
    for (int i = 0; i < 40; ++i)
        heads.push_back(std::round(head(random) * 1000.0f) / 1000.0f);
    std::ostringstream args;
    args << "allowance 4 8";
    for (float h : heads)
        args << " " << h;
    std::vector<std::string> model = RunModel(args.str());
    ASSERT_EQ(model.size(), heads.size());
    for (size_t i = 0; i < heads.size(); ++i) {
        SndCategoryUpdateAllowances(heads[i]);
        EXPECT_EQ(std::to_string(a->Allowance()), model[i]) << heads[i];
    }
}

TEST_F(SoundCategories, SoloSilencesTheOthersAtTheNextUpdate) {
    // The other section has a limit of 8 of its own, so an allowance of 0 can only come from the
    // solo.
    SndLoadCategories(WriteProfile("cat3.ini", "[lead]\r\nSolo=1\r\n[rest]\r\nMaxSounds=8\r\n").c_str());
    SndInitialize(1);
    // Solo takes effect in the update, not at load, so the lookups must follow this call.
    SndUpdate();
    EXPECT_EQ(SndCategoryLookup(SndCategoryKey("rest"))->Allowance(), 0);
    EXPECT_EQ(SndCategoryLookup(SndCategoryKey("lead"))->Allowance(), 8);
}

}  // namespace
