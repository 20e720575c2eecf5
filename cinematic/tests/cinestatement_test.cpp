// The effects of timed statements: one table row per statement case, each
// effect written as one line from whichever stand-in saw it; then speech,
// the voice subtitle and repeats.
#include <cstdio>

#include "base/rtl/file.h"
#include "engine/text/textapi.h"
#include "cinematic/tests/cinetest.h"

namespace {

// Writes each unit in hex with dots between, so that coded text, mostly unprintable, can be read
// in a failure: units 0x105 and 0x106 give 105.106. The buffer fits a dot, four digits and the
// terminator.
std::string Hex(const std::u16string& text) {
    std::string out;
    char unit[8];
    for (char16_t c : text) {
        snprintf(unit, sizeof(unit), "%s%x", out.empty() ? "" : ".", (unsigned)c);
        out += unit;
    }
    return out;
}

// The name a sound file is expected to be played under, in the form in which Effects prints paths.
// Hex takes it as a terminated string, so the terminator must lie within the three units.
std::string Name(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return Hex(name);
}

class CineStatements : public CineTest {
protected:
    void SetUp() override {
        CineTest::SetUp();
        AvCineFakeSetAgent(30, 1, 2, 3, 100);
    }
    // Runs one statement of step 1 at time 0 with tokens 3 (agent 30, at
    // 1,2,3, height 100) and 7 (agent 70, no presentation) bound and
    // position 5 at 4,5,6 defined; answers the effects.
    std::vector<std::string> Run(uint32_t code, const std::vector<uint8_t>& fields) {
        // Without tokens, so the fields given by the caller follow the six-byte head directly.
        ScriptBytes bytes(false);
        bytes.U8(8).U8(5).U32(4).U32(5).U32(6);
        bytes.Head(code, 1, 0);
        for (uint8_t b : fields)
            bytes.U8(b);
        Start(bytes);
        // Bound after the start and before the advance: a statement at time 0 runs only in the
        // advance and finds its tokens then.
        CineScriptBindToken(m_script, 3, 30, Coded(11).c_str());
        CineScriptBindToken(m_script, 7, 70, Coded(12).c_str());
        // Starting a script already causes calls, such as the type scales set to 1. Clearing
        // everything here leaves only what the statement itself does.
        AvCharFakeReset();
        SndFakePlaysReset();
        SndFakeVolumeReset();
        PostProcTimedFakeCalls().clear();
        CineMapCalls().clear();
        m_recorder->Clear();
        m_texts.clear();
        m_textMs.clear();
        CineScriptAdvance(m_script, 0);
        return Effects();
    }
    std::vector<std::string> Effects() {
        std::vector<std::string> out;
        // Holds only numbers and short names; paths and texts of unknown length are appended as
        // strings outside it.
        char line[160];
        // Texts and durations are kept in lists of their own beside the messages. This index moves
        // on by one with each subtitle or title, which pairs them up again.
        size_t text = 0;
        for (const auto& seen : m_recorder->All()) {
            if (seen.msg == CINE_UI_CAMERA_CAPTURE)
                continue;
            std::string s;
            snprintf(line, sizeof(line), "ui %x", seen.msg);
            s = line;
            if (seen.msg == CINE_UI_SUBTITLE || seen.msg == CINE_UI_TITLE) {
                s += " " + Hex(m_texts[text]) + " " + std::to_string(m_textMs[text]);
                ++text;
            } else if (seen.msg == CINE_UI_FADE_OUT) {
                CineFadeMsg msg;
                // Taken apart by its own layout, as the colour and the mode are integers and would
                // print as nonsense through the float loop below.
                std::memcpy(&msg, seen.data.data(), sizeof(msg));
                snprintf(line, sizeof(line), " %g %x %u", msg.seconds, msg.color, msg.mode);
                s += line;
            } else {
                // All other messages are shown as a row of floats, four bytes each; a shorter rest
                // at the end is left out. A fade in of 500 ms thus reads as the message number and
                // 0.5.
                for (size_t i = 0; i + 4 <= seen.data.size(); i += 4) {
                    float f;
                    std::memcpy(&f, seen.data.data() + i, 4);
                    snprintf(line, sizeof(line), " %g", f);
                    s += line;
                }
            }
            out.push_back(s);
        }
        // Stops and closes are recorded in the same list but are no effect of a statement run
        // once, so only the two kinds of play give a line.
        for (const auto& p : SndFakePlays()) {
            if (p.kind == SndFakePlay::PLAY) {
                snprintf(line, sizeof(line), "play %x", p.flags);
                out.push_back(std::string(line) + " " + Hex(p.path));
            } else if (p.kind == SndFakePlay::PLAY_3D) {
                snprintf(line, sizeof(line), "play3d %x %g %g %g %g", p.flags, p.position[0], p.position[1],
                         p.position[2], p.rangeFactor);
                out.push_back(std::string(line) + " " + Hex(p.path));
            }
        }
        // Other kinds are skipped before the push, since the buffer would still hold the line
        // before.
        for (const auto& v : SndFakeVolumeCalls()) {
            if (v.kind == SndFakeVolumeCall::SOUND_VOLUME)
                snprintf(line, sizeof(line), "sound volume %g", v.value);
            else if (v.kind == SndFakeVolumeCall::FADE_TYPE)
                snprintf(line, sizeof(line), "type scale %u %g %u", v.type, v.value, v.ms);
            else
                continue;
            out.push_back(line);
        }
        for (const auto& c : AvCharFakeGet().calls) {
            std::string s = c.name + " " + std::to_string(c.agent);
            for (double a : c.args) {
                snprintf(line, sizeof(line), " %g", a);
                s += line;
            }
            out.push_back(s);
        }
        for (const auto& c : PostProcTimedFakeCalls()) {
            std::string s = c.name;
            // As %g the colour would lose digits: 0x288cff is 2657535 and would print as
            // 2.65754e+06.
            for (size_t i = 0; i < c.args.size(); ++i) {
                // The tint's colour in hex.
                if (c.name == "PostProcSetEffectTint" && i == 1)
                    snprintf(line, sizeof(line), " %x", (unsigned)c.args[i]);
                else
                    snprintf(line, sizeof(line), " %g", c.args[i]);
                s += line;
            }
            out.push_back(s);
        }
        for (const auto& c : CineMapCalls())
            out.push_back(c);
        if (m_script && m_script->heightOffset != 0) {
            snprintf(line, sizeof(line), "height %g", m_script->heightOffset);
            out.push_back(line);
        }
        if (m_script && (m_script->flags & CINE_SCRIPT_VOLUMES))
            out.push_back("volumes changed");
        return out;
    }
};

// Field bytes in the order of script data, lowest byte first, as in U16 below, where 500 gives f4
// 01.
std::vector<uint8_t> U32(uint32_t v) {
    return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}
// Joins fields into one statement body, so a row reads like the layout: U32(3) + U8(50) + U16(300)
// is the seven bytes of statement 37. The first operand is a copy and may grow.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<uint8_t> U16(uint32_t v) {
    return {(uint8_t)v, (uint8_t)(v >> 8)};
}
std::vector<uint8_t> U8(uint32_t v) {
    return {(uint8_t)v};
}

// Each row runs its statement in a new script with the same bindings, so rows do not depend on one
// another. An empty list of effects means that the statement must do nothing visible.
TEST_F(CineStatements, EachStatementsEffect) {
    const uint32_t file = 0x10203;
    const std::string name = Name(file);
    // Rows show how fields are converted: milliseconds become seconds for fades and screen effects
    // but stay as they are for alpha and type scales, and percentages become fractions. Statement
    // 13 with category 2, volume 50 and 1000 ms gives type 3, scale 0.5 and 1000. Sounds without a
    // known place fall back from play3d to play. A placed sound gets a volume call at 99 but none
    // at 100. The last member is a log line, or null if the row does not check the log.
    const struct Case {
        const char* what;
        uint32_t code;
        std::vector<uint8_t> fields;
        std::vector<std::string> effects;
        const char* logged;
    } cases[] = {
        {"holds its place", 1, U32(5), {}, nullptr},
        {"fade in", 10, U16(500), {"ui 1000007b 0.5"}, nullptr},
        {"fade to black", 11, U16(250), {"ui 1000007c 0.25 ff000000 7"}, nullptr},
        {"fade to row 3", 12, U16(1000) + U8(3), {"ui 1000007c 1 23288cff 4"}, nullptr},
        {"fade to row 7", 12, U16(1000) + U8(7), {"ui 1000007c 1 ff5e2612 7"}, nullptr},
        {"fade to row 12", 12, U16(1000) + U8(12), {"ui 1000007c 1 ff000000 7"}, nullptr},
        {"category volume", 13, U8(2) + U8(50) + U16(1000), {"type scale 3 0.5 1000", "volumes changed"}, nullptr},
        {"category 3", 13, U8(3) + U8(100) + U16(0), {"type scale 4 1 0", "volumes changed"}, nullptr},
        {"category 4", 13, U8(4) + U8(50) + U16(1000), {}, "2:Cinematic volume statement skipped (category 4, volume 50)"},
        {"volume 101", 13, U8(0) + U8(101) + U16(1000), {}, "2:Cinematic volume statement skipped (category 0, volume 101)"},
        {"sound", 14, U32(file) + U8(100), {"play 2001 " + name}, nullptr},
        {"sound file 0", 14, U32(0) + U8(50), {}, nullptr},
        {"sound file past the names", 14, U32(0xfe010001) + U8(50), {}, "2:Cinematic sound file fe010001 has no name"},
        {"last named file", 16, U32(0xfe010000) + U8(100), {"play 2003 " + Name(0xfe010000)}, nullptr},
        {"sound at a character", 15, U32(3) + U32(file) + U8(100), {"play3d 2001 1 2 3 0 " + name}, nullptr},
        {"sound at an absent character", 15, U32(7) + U32(file) + U8(100), {"play 2001 " + name}, nullptr},
        {"sound flags 3", 16, U32(file) + U8(100), {"play 2003 " + name}, nullptr},
        {"sound at a position", 17, U32(5) + U32(file) + U8(100), {"play3d 2001 4 5 6 0 " + name}, nullptr},
        {"sound at no position", 17, U32(9) + U32(file) + U8(100), {"play 2001 " + name}, nullptr},
        {"voice volume 100", 18, U32(file) + U8(100), {"play 2004 " + name}, nullptr},
        // Unplaced sounds of the stand-in have no handle, so no volume.
        {"voice volume 99", 18, U32(file) + U8(99), {"play 2004 " + name}, nullptr},
        {"placed volume 99", 17, U32(5) + U32(file) + U8(99), {"play3d 2001 4 5 6 0 " + name, "sound volume 0.99"},
         nullptr},
        {"placed volume 100", 15, U32(3) + U32(file) + U8(100), {"play3d 2001 1 2 3 0 " + name}, nullptr},
        {"lip-sync", 19, U32(3) + U32(file) + U8(100),
         {"play3d 12004 1 2 3 0 " + name, "AvCharLipSyncAttach 30 1"}, nullptr},
        {"lip-sync unbound", 19, U32(9) + U32(file) + U8(100), {"play 12004 " + name}, nullptr},
        {"lip-sync file 0", 19, U32(3) + U32(0) + U8(100), {}, nullptr},
        {"environment", 20, U16(1) + U16(2) + U16(500), {"MapEnvFade 1 2 0.5"}, nullptr},
        {"statement 21", 21, U8(50) + U32(2000), {"ui 10000070 16 2 0"}, nullptr},
        {"statement 22", 22, U8(3) + U8(50) + U32(1500), {"ui 10000071 3 0.5 1.5"}, nullptr},
        {"height of a character", 27, U32(3), {"height 20"}, nullptr},
        {"height of an absent character", 27, U32(7), {}, "2:Character token 7 invalid agent"},
        {"height of an unbound token", 27, U32(9), {}, nullptr},
        {"alpha", 37, U32(3) + U8(50) + U16(300), {"AvCharFadeAlpha 30 0.5 300"}, nullptr},
        {"alpha unbound", 37, U32(9) + U8(50) + U16(300), {}, nullptr},
        {"hand items", 44, U32(3) + U8(1), {"AvCharHideHandItems 30 1"}, nullptr},
        {"animate", 50, U32(3) + U32(5), {"AvCharAnimate 30 5 0 0"}, nullptr},
        {"animate unbound", 50, U32(9) + U32(5), {}, nullptr},
        {"animate looped", 51, U32(3) + U32(5), {"AvCharAnimate 30 5 1 0"}, nullptr},
        {"animate offset", 52, U32(3) + U32(5) + U32(7), {"AvCharAnimate 30 5 0 7"}, nullptr},
        {"animate offset 0", 52, U32(3) + U32(5) + U32(0), {"AvCharAnimate 30 5 0 0"},
         "2:CharacterAnimateOffset will choose a random animation if offset is 0!"},
        {"animate loop offset 0", 53, U32(3) + U32(5) + U32(0), {"AvCharAnimate 30 5 1 0"},
         "2:CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!"},
        {"loop end", 54, U32(3), {"AvCharAnimateLoopEnd 30"}, nullptr},
        {"sequence", 55, U32(3) + U32(6), {"AvCharSequencePlay 30 6 0"}, nullptr},
        {"sequence stop", 56, U32(3) + U32(6), {"AvCharSequenceStop 30 6"}, nullptr},
        {"sequence value", 57, U32(3) + U32(6) + U8(25), {"AvCharSequenceSetValue 30 6 0.25"}, nullptr},
        {"sequence looped", 58, U32(3) + U32(6), {"AvCharSequencePlay 30 6 1"}, nullptr},
        {"effect in", 82, U16(500), {"PostProcFadeIn 0.5"}, nullptr},
        {"effect intensity", 83, U8(40), {"PostProcSetIntensity 0.4"}, nullptr},
        {"effect range", 84, U8(10) + U8(90), {"PostProcSetEffectRange 0.1 0.9"}, nullptr},
        {"effect out", 85, U16(2000), {"PostProcFadeOut 2"}, nullptr},
        {"effect tint", 86, U8(50) + U8(20) + U8(3), {"PostProcSetEffectTint 0.5 288cff 0.2"}, nullptr},
        {"effect tint row 10", 86, U8(50) + U8(20) + U8(10), {"PostProcSetEffectTint 0.5 0 0.2"}, nullptr},
        {"terrain updates", 89, U8(1), {"MapTerrainEnableUpdates 1"}, nullptr},
        {"repeat 0", 90, U8(0), {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(Run(c.code, c.fields), c.effects);
        // The message must come exactly once. A row with null here says nothing about the log, so
        // an unexpected message would not fail it.
        if (c.logged) {
            EXPECT_EQ(LogCapture::Count(c.logged), 1);
        }
    }
}

// The offset acts when the camera is read: with the character's 20 the height goes from -70 to
// -90. Statement 28 at 1 s takes it off again, and the camera returns to -70 rather than moving on
// from -90.
TEST_F(CineStatements, HeightOffsetLowersTheCameraUntilCleared) {
    ScriptBytes bytes(false);
    bytes.Head(27, 1, 0).U32(3).Head(28, 1, 1000);
    Start(bytes);
    CineScriptBindToken(m_script, 3, 30, Coded(11).c_str());
    float position[3], look[3], fov;
    uint32_t flags = 0;
    CineScriptAdvance(m_script, 0);
    CineScriptGetCamera(m_script, position, look, &fov, &flags);
    EXPECT_NEAR(position[2], -70 - 20, 1e-3);
    CineScriptAdvance(m_script, 1);
    CineScriptGetCamera(m_script, position, look, &fov, &flags);
    EXPECT_NEAR(position[2], -70, 1e-3);
}

// One advance runs all five statements. The two that cannot be shown must not stop those behind
// them, and the texts must arrive in the listed order.
TEST_F(CineStatements, TextsReachTheUserInterface) {
    const std::u16string title = Coded(21), text = Coded(22), bad = u"\x41";
    ScriptBytes bytes(false);
    bytes.Head(34, 1, 0).Text(text).U8(3);
    bytes.Head(76, 1, 0).Text(title).Text(text).U16(1500);
    bytes.Head(40, 1, 0).U32(3).Text(text);
    bytes.Head(34, 1, 0).Text(bad).U8(3);  // not a coded string: dropped
    bytes.Head(40, 1, 0).U32(9).Text(text);  // unbound: nothing
    Start(bytes);
    CineScriptBindToken(m_script, 3, 30, Coded(11).c_str());
    LogCapture log;
    CineScriptAdvance(m_script, 0);
    // Speech is wrapped in text 754, with the speaker's bound name as the first parameter and the
    // spoken text as the second.
    const std::u16string speech =
        TextMakeCodedV(754, TEXT_PARAM_CODED1, Coded(11).c_str(), TEXT_PARAM_CODED1 + 1, text.c_str(), TEXT_PARAM_END);
    EXPECT_EQ(m_texts, (std::vector<std::u16string>{text, title + u"|" + text, speech}));
    // Statement 34 gives its duration in seconds (3 becomes 3000), 76 in milliseconds already; the
    // speech, which has no duration field, shows for 10000.
    EXPECT_EQ(m_textMs, (std::vector<uint32_t>{3000, 1500, 10000}));
    // The single message is for the text that is not coded. Speech of an unbound token is passed
    // over without a word.
    EXPECT_EQ(s_logged.size(), 1u);
}

// The speech is checked in its wrapped form, not just as received. Checking the bare text would
// pass it and leave the stop to the text builder.
TEST_F(CineStatements, SpeechNestedTooDeepOnceWrappedIsDropped) {
    // 63 levels of nesting are valid alone; as a parameter of the speech
    // text they would be 64, which the text builder stops the program for.
    std::u16string deep = Coded(5);
    // Each pass puts the text so far between 0x10a and 0x01 as a parameter of a new one, which
    // adds exactly one level.
    for (int level = 0; level < 63; ++level)
        deep = Coded(5) + u"\x10a" + deep + u"\x01";
    ASSERT_TRUE(TextValidateCoded(deep.c_str()));
    ScriptBytes bytes(false);
    bytes.Head(40, 1, 0).U32(3).Text(deep);
    bytes.Head(34, 1, 0).Text(deep).U8(1);  // alone it still shows
    Start(bytes);
    CineScriptBindToken(m_script, 3, 30, Coded(11).c_str());
    LogCapture log;
    CineScriptAdvance(m_script, 0);
    EXPECT_EQ(m_texts, (std::vector<std::u16string>{deep}));
    EXPECT_EQ(s_logged.size(), 1u);
}

// Statement 41 carries two texts, and the voice callback is what brings up the second. A callback
// that comes before the statement has run must show nothing.
TEST_F(CineStatements, VoiceSubtitleShowsOnEachCallbackUntilDestroyed) {
    const std::u16string first = Coded(21), second = Coded(22);
    ScriptBytes bytes(false);
    bytes.Head(41, 1, 0).U32(3).Text(first).Text(second);
    Start(bytes);
    CineScriptBindToken(m_script, 3, 30, Coded(11).c_str());
    SndRunCallback(CINE_VOICE_CALLBACK_KEY);
    EXPECT_TRUE(m_texts.empty());  // nothing pending yet
    CineScriptAdvance(m_script, 0);
    const auto speech = [](const std::u16string& t) -> std::u16string {
        return TextMakeCodedV(754, TEXT_PARAM_CODED1, Coded(11).c_str(), TEXT_PARAM_CODED1 + 1, t.c_str(),
                              TEXT_PARAM_END);
    };
    SndRunCallback(CINE_VOICE_CALLBACK_KEY);
    SndRunCallback(CINE_VOICE_CALLBACK_KEY);
    // One advance and two callbacks give three texts. The first text appears once; the second is
    // not used up by being shown and comes again with the next callback.
    EXPECT_EQ(m_texts, (std::vector<std::u16string>{speech(first), speech(second), speech(second)}));
    // A new script starts without the old voice text.
    CineScriptDestroy(m_script);
    m_script = CineScriptCreate(0, nullptr);
    m_texts.clear();
    SndRunCallback(CINE_VOICE_CALLBACK_KEY);
    EXPECT_TRUE(m_texts.empty());
}

// A repeat puts the statements of its group back on the timeline, counted from its own time, and a
// copy of itself with one repeat less. Statements of other groups are left out, and so are kinds
// that cannot be repeated, such as the alpha fade.
TEST_F(CineStatements, RepeatRunsAGroupAgainAtItsOwnTime) {
    // Step 2, started at script time 10: group 4 holds an animation at +0
    // and a repeat of 2 at +3; group 5 is apart.
    ScriptBytes bytes(true);
    bytes.Head(28, 1, 0, 0);
    bytes.Head(50, 2, 0, 4).U32(3).U32(8);
    bytes.Head(50, 2, 1000, 5).U32(3).U32(9);
    bytes.Head(90, 2, 3000, 4).U8(2);
    bytes.Head(37, 2, 0, 4).U32(3).U8(10).U16(0);  // not repeatable
    Start(bytes);
    CineScriptBindToken(m_script, 3, 30, Coded(11).c_str());
    CineScriptAdvance(m_script, 10);
    CineScriptJumpToStep(m_script, 2);
    AvCharFakeReset();
    std::vector<std::pair<float, double>> animations;
    // The first pass advances by 0 to catch what is due at 10 s itself; the clock then runs to 21
    // s, past the last repeat at 19 s.
    for (int tick = 0; tick < 12; ++tick) {
        const size_t before = AvCharFakeCallsOf("AvCharAnimate").size();
        CineScriptAdvance(m_script, tick ? 1.0f : 0.0f);
        const auto calls = AvCharFakeCallsOf("AvCharAnimate");
        // Only the calls added by this advance are noted, each with the clock at which it ran.
        for (size_t i = before; i < calls.size(); ++i)
            animations.push_back({m_script->time, calls[i].args[0]});
    }
    // Animation 8 runs at 10, then the repeat at 13 runs it at once and puts the next repeat at 13
    // + 3 = 16, which runs it again. The repeat left for 19 has count 0 and does nothing.
    // Animation 9 belongs to group 5 and runs once.
    EXPECT_EQ(animations, (std::vector<std::pair<float, double>>{{10, 8}, {11, 9}, {13, 8}, {16, 8}}));
    EXPECT_EQ(AvCharFakeCallsOf("AvCharFadeAlpha").size(), 1u);
    EXPECT_FALSE(CineScriptHasPending(m_script));
}

// Without tokens every statement has group 0, the repeat included, so it takes them all. A single
// advance of 5 s must also run what was scheduled during it.
TEST_F(CineStatements, RepeatsWithoutTokensTakeEveryStatement) {
    ScriptBytes bytes(false);
    bytes.Head(10, 1, 0).U16(100).Head(90, 1, 2000).U8(1).Head(11, 1, 500).U16(200);
    Start(bytes);
    CineScriptAdvance(m_script, 5);
    // Once each, then the repeat at 2 s schedules 10 at 2 s and 11 at 2.5 s.
    EXPECT_EQ(m_recorder->Count(CINE_UI_FADE_IN), 2u);
    EXPECT_EQ(m_recorder->Count(CINE_UI_FADE_OUT), 2u);
}

TEST_F(CineStatements, NestedRepeatsStopAtTheNodeCap) {
    // Two repeats of 255 in one group, both at +0: each run schedules both
    // again, so the work doubles with every level. Every one of them that
    // runs counts, the cap is reached and the rest are dropped.
    ScriptBytes bytes(true);
    bytes.Head(1, 1, 0, 2).U32(0).Head(90, 1, 0, 2).U8(255).Head(90, 1, 0, 2).U8(255);
    Start(bytes);
    LogCapture log;
    // At +0 nothing has to wait for the clock, so all levels unfold inside this one call. Without
    // the cap, 255 levels of doubling would never end.
    CineScriptAdvance(m_script, 0);
    // The count stops exactly at the cap. Nothing stays queued either, since all that was
    // scheduled is already due.
    EXPECT_EQ(m_script->repeatNodes, CINE_REPEAT_NODES_MAX);
    EXPECT_EQ(m_script->pending.Size(), 0u);
    // Logged once, not for every repeat that finds the cap reached.
    EXPECT_EQ(LogCapture::Count("2:Cinematic repeats dropped: 65536 statements already scheduled"), 1);
    EXPECT_EQ(s_logged.size(), 1u);
    // The script still plays on.
    CineScriptAdvance(m_script, 1);
}

}  // namespace
