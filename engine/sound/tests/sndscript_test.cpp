// The sound script machine: against the Python model on random programs,
// and the cases the model leaves out (random numbers, music, fades, reverb
// environments, names and folders, waiting for children).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/services/riff.h"
#include "engine/sound/sndenvelope.h"
#include "engine/sound/sndscriptint.h"
#include "engine/sound/tests/sndtest.h"
#include "tests/support/testlog.h"
#include "tests/support/testpython.h"

namespace {

// One call of the host's play function. Path and info are copied, so a test can examine them after
// the call, whatever the machine does with its own.
struct Played {
    std::u16string name;
    SndInfo info;
};
std::vector<Played> s_played;
// Handles reported to the script machine as still playing. Nothing here ends by itself: a sound
// ends when it is stopped or when a test clears the set.
std::set<uintptr_t> s_active;
std::vector<uintptr_t> s_stopped;
std::vector<uintptr_t> s_closed;
// Never reset, so each handle is new and one left over from an earlier case cannot be taken for a
// later sound.
uintptr_t s_nextSound;

// Records the play before looking at the flags, so plays without a handle are listed too. The
// increment comes first, which makes the first handle 1 and keeps null for SND_FLAG_NO_HANDLE.
HSound TestPlay(const char16_t* path, SndInfo* info) {
    s_played.push_back(Played{path, *info});
    if (info->flags & SND_FLAG_NO_HANDLE)
        return nullptr;
    s_active.insert(++s_nextSound);
    return (HSound)s_nextSound;
}
bool TestIsActive(HSound sound) {
    return s_active.count((uintptr_t)sound) != 0;
}
// Ignores its second argument, so a stopped sound is inactive at once.
void TestStop(HSound sound, uint32_t) {
    s_active.erase((uintptr_t)sound);
    s_stopped.push_back((uintptr_t)sound);
}
// Notes the call but leaves s_active alone, so a test can tell a close from a stop.
void TestClose(HSound sound) {
    s_closed.push_back((uintptr_t)sound);
}
bool TestSetPosition(HSound, const float*) {
    return true;
}
void TestSetVolume(HSound, float) {}
float TestGetLevel(HSound) {
    return 0.0f;
}
HMusic TestMusic(const char16_t*, const SndInfo*, const TSndEnvelope<int32_t>*) {
    return nullptr;
}
// Initialised by position, so the order has to follow the members of SndScriptHost.
const SndScriptHost TEST_HOST = {TestPlay,        TestIsActive,  TestStop,     TestClose,
                                 TestSetPosition, TestSetVolume, TestGetLevel, TestMusic};

// Builds a script container in memory: the names as UTF-16LE, each with a two-byte terminator, and
// the code as raw bytes. A null argument leaves its chunk out, which differs from an empty vector,
// whose chunk is still begun and ended.
std::vector<uint8_t> Container(const std::vector<std::u16string>* names, const std::vector<uint8_t>* code) {
    HRiff riff = RiffCreate(SND_SCRIPT_CONTAINER_TYPE);
    if (names) {
        TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, SND_SCRIPT_CHUNK_NAMES);
        for (const std::u16string& name : *names) {
            for (char16_t ch : name) {
                chunk->Add((uint8_t)ch);
                chunk->Add((uint8_t)(ch >> 8));
            }
            chunk->Add(0);
            chunk->Add(0);
        }
        RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_NAMES);
    }
    if (code) {
        TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, SND_SCRIPT_CHUNK_CODE);
        for (uint8_t b : *code)
            chunk->Add(b);
        RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_CODE);
    }
    TArray<uint8_t> bytes;
    RiffSave(riff, &bytes);
    HandleClose(riff);
    return std::vector<uint8_t>(bytes.Ptr(), bytes.Ptr() + bytes.Count());
}

std::u16string ArchivePath(uint32_t id) {
    // Starts as zeros, so the units FileIdToName leaves alone end the string.
    char16_t name[4] = {};
    FileIdToName(id, name);
    return name;
}

// Installs the test host around each test and owns what Load creates. s_stopped and s_closed are
// not cleared here, so a test that compares them must empty them first.
class SndScript : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        SndScriptSetHost(&TEST_HOST);
        // A fixed seed gives the random instructions the same draws each time a test is run.
        SndScriptSeed(12345);
        s_played.clear();
        s_active.clear();
    }
    void TearDown() override {
        // Contexts go before the code they were created from, and both go while TEST_HOST is still
        // installed, so calls made during closing reach the test functions.
        for (HSndScriptContext context : m_contexts)
            HandleClose(context);
        for (HSndScriptCode code : m_codes)
            HandleClose(code);
        SndScriptSetHost(nullptr);
        // Sound variables are global and outlive the contexts that set them. Keys 1 to 3 go back
        // to 0 so that one test's results cannot show up in the next.
        for (uint32_t key = 1; key <= 3; ++key)
            SndSetVar(key, 0);
        SoundFixture::TearDown();
    }

    // Takes bare bytecode the whole way: container, riff, code object, context. The default path
    // is an archive name, for which the names n0 to n2 stay as written. The returned context
    // belongs to the fixture and lives until TearDown, so callers must not close it.
    HSndScriptContext Load(const std::vector<uint8_t>& code, uint32_t flags = 0,
                           const std::u16string& path = ArchivePath(96693),
                           std::vector<std::u16string> names = {u"n0", u"n1", u"n2"}) {
        const std::vector<uint8_t> bytes = Container(&names, &code);
        HRiff riff = RiffOpenMemory(0, (uint32_t)bytes.size(), bytes.data());
        EXPECT_TRUE(riff);
        HSndScriptCode c = SndScriptLoadCode(path.c_str(), riff);
        // The riff closes here and its bytes go when Load returns, while the code lives on, so
        // SndScriptLoadCode has to keep what it needs by itself.
        HandleClose(riff);
        m_codes.push_back(c);
        const float origin[3] = {};
        HSndScriptContext context = SndScriptCreateContext(c, origin, 1.0f, flags);
        m_contexts.push_back(context);
        return context;
    }

    std::vector<HSndScriptCode> m_codes;
    std::vector<HSndScriptContext> m_contexts;
};

// Instruction 2 with its operand, low byte first: Push(1000) is 2, 0xE8, 3, 0, 0. Its length of
// five bytes counts wherever a jump target is worked out by hand.
std::vector<uint8_t> Push(int32_t v) {
    return {2, (uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SndScript, AgreesWithTheModelOnRandomPrograms) {
    // The model prints each program as text: a line of "program " and the bytecode in hex, then
    // the expected plays, run delays and variables, then "end".
    const std::string command = std::string(TestPython()) + " " + TQ_SCRIPT_MODEL + " 400 20261213";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        text.append(buffer, n);
    // A model that fails partway may still have printed something, so its exit status is checked
    // before any of the text is used.
    ASSERT_EQ(pclose(pipe), 0);

    std::istringstream in(text);
    std::string line;
    int programs = 0;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.rfind("program ", 0), 0u) << line;
        const std::string hex = line.substr(8);
        std::vector<uint8_t> code;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            code.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
        std::vector<std::string> expected;
        while (std::getline(in, line) && line != "end")
            expected.push_back(line);

        s_played.clear();
        s_active.clear();
        SndShutdown();  // every variable back to 0
        HSndScriptContext context = Load(code);
        std::vector<std::string> got;
        // The limit of 40 is for programs that keep waiting. A delay of 0 means the script has
        // ended, and it is the last run recorded.
        for (int run = 0; run < 40; ++run) {
            s_active.clear();  // what it played has ended
            size_t before = s_played.size();
            const uint32_t delay = SndScriptRun(context);
            for (size_t i = before; i < s_played.size(); ++i) {
                const SndInfo& r = s_played[i].info;
                char play[160];
                // Pan and frequency are compared as whole hundredths, so 0.25 becomes 25 and tiny
                // float differences do not count. Two characters of the name are enough to tell n0
                // from n2.
                snprintf(play, sizeof(play), "play %c%c %u %ld %ld %d %d", (char)s_played[i].name[0],
                         (char)s_played[i].name[1], r.flags, lroundf(r.pan * 100.0f), lroundf(r.frequency * 100.0f),
                         r.volumeOffset, r.duration);
                got.push_back(play);
            }
            got.push_back("run " + std::to_string(delay));
            if (!delay)
                break;
        }
        for (uint32_t key = 1; key <= 3; ++key)
            got.push_back("var " + std::to_string(key) + " " + std::to_string(SndGetVar(key)));
        ASSERT_EQ(got, expected) << "program " << hex;
        ++programs;
    }
    EXPECT_EQ(programs, 400);
}

TEST_F(SndScript, WaitsAndEnds) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<uint32_t> runs;
    };
    // Each list holds the results of successive runs, with 0 for an ended script. The second case
    // has another wait after the first: had the script gone on, the next run would give 1 again,
    // so the 0 shows that a wait of 0 ends it. While a child sound plays, a script at the end of
    // its code returns 100, and one held at instruction 27 returns 500.
    const Case cases[] = {
        {"a wait", Push(1000) + std::vector<uint8_t>{11}, {1000, 0}},
        {"a wait of 0 ends after 1 ms", Push(0) + std::vector<uint8_t>{11, 2, 0, 0, 0, 0, 11}, {1, 0}},
        {"a wait beyond the longest ends", Push(300001) + std::vector<uint8_t>{11}, {1, 0}},
        {"a loop without a wait", {9, 0, 0}, {0}},
        {"an opcode past the set", {48}, {0}},
        {"an operand past the end", {2, 1, 0}, {0}},
        {"a jump past the end", {9, 0xff, 0xff}, {0}},
        {"a play holds the script", Push(1) + std::vector<uint8_t>{13}, {100, 100, 0}},
        {"waiting for children", Push(1) + std::vector<uint8_t>{13, 27} + Push(20) + std::vector<uint8_t>{11},
         {500, 500, 20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HSndScriptContext context = Load(c.code);
        std::vector<uint32_t> runs;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            // The sounds stay active through runs 0 and 1, so the scripts that wait for them must
            // be seen waiting twice before they may go on.
            if (i == 2)
                s_active.clear();  // the children end after two runs
            runs.push_back(SndScriptRun(context));
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_TRUE(SndScriptHasEnded(context));
    }
}

// A run stops after 499 instructions and the script ends: a loop adds 1 to
// variable 1 at its 6th of 7 instructions, after a lead of 3 or 4, so the
// 499th instruction is an add in the first case and the one before it in
// the second.
TEST_F(SndScript, ARunEndsAfter499Instructions) {
    // Seven instructions: push 1, push key 1, read the variable (47), add (4), push key 1, write
    // (46), jump (9). A round leaves the stack as it found it. The jump still lacks its target,
    // which is appended for each case.
    const std::vector<uint8_t> loop =
        Push(1) + Push(1) + std::vector<uint8_t>{47, 4} + Push(1) + std::vector<uint8_t>{46, 9};
    struct Case {
        std::vector<uint8_t> lead;
        int32_t adds;
    };
    // With a lead of 3, round k writes at instruction 7k + 2, so round 71 writes at 499 and
    // counts. With a lead of 4 it writes at 7k + 3: round 70 at 493, round 71 at 500, one too
    // late.
    const Case cases[] = {
        {Push(0) + std::vector<uint8_t>{3} + Push(0), 71},
        {Push(0) + std::vector<uint8_t>{3} + Push(0) + std::vector<uint8_t>{3}, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lead.size());
        // The lead is 11 or 12 bytes long, which is also the address of the loop. The jump takes
        // it as 16 bits, low byte first.
        const uint16_t start = (uint16_t)c.lead.size();
        HSndScriptContext context = Load(c.lead + loop + std::vector<uint8_t>{(uint8_t)start, (uint8_t)(start >> 8)});
        SndSetVar(1, 0);
        EXPECT_EQ(SndScriptRun(context), 0u);
        EXPECT_EQ(SndGetVar(1), c.adds);
        EXPECT_TRUE(SndScriptHasEnded(context));
    }
}

TEST_F(SndScript, RecordsBecomeThePlaysFlags) {
    // Looping with a lone handle only; 3D modes only without a pan.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t contextFlags;
        uint32_t flags;
    };
    // Instruction 19 asks for a loop, 17 sets the 3D mode, 14 the pan, and 13 plays. In the last
    // case the context itself carries SND_FLAG_LOOPING, which does not reach the play without
    // instruction 19, while SND_FLAG_HIGH_PRIORITY does.
    const Case cases[] = {
        {"loop", Push(0) + std::vector<uint8_t>{19} + Push(0) + std::vector<uint8_t>{13}, 0, 1 | SND_FLAG_LOOPING},
        {"no loop without a handle", Push(0) + std::vector<uint8_t>{19} + Push(0) + std::vector<uint8_t>{13},
         SND_FLAG_NO_HANDLE_MARK, 1 | SND_FLAG_NO_HANDLE},
        {"3D", Push(1) + std::vector<uint8_t>{17} + Push(0) + std::vector<uint8_t>{13}, 0,
         1 | SND_FLAG_3D | SND_FLAG_RANGE},
        {"no 3D after a pan",
         Push(50) + std::vector<uint8_t>{14} + Push(1) + std::vector<uint8_t>{17} + Push(0) + std::vector<uint8_t>{13},
         0, 1 | SND_FLAG_PAN},
        {"base flags kept", Push(0) + std::vector<uint8_t>{13}, SND_FLAG_HIGH_PRIORITY | SND_FLAG_LOOPING,
         1 | SND_FLAG_HIGH_PRIORITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_played.clear();
        SndScriptRun(Load(c.code, c.contextFlags));
        ASSERT_EQ(s_played.size(), 1u);
        EXPECT_EQ(s_played[0].info.flags, c.flags);
    }

    // The 3D mode stays for the plays that follow; a pan keeps one play flat.
    s_played.clear();
    // Mode 2 adds SND_FLAG_MOVABLE to what mode 1 gives. The third play follows a pan of 0, which
    // still counts as a pan and takes away the 3D flags.
    SndScriptRun(Load(Push(2) + std::vector<uint8_t>{17} + Push(0) + std::vector<uint8_t>{13} + Push(0) +
                      std::vector<uint8_t>{13} + Push(0) + std::vector<uint8_t>{14} + Push(1) +
                      std::vector<uint8_t>{13}));
    const uint32_t movable = 1 | SND_FLAG_3D | SND_FLAG_RANGE | SND_FLAG_MOVABLE;
    ASSERT_EQ(s_played.size(), 3u);
    EXPECT_EQ(s_played[0].info.flags, movable);
    EXPECT_EQ(s_played[1].info.flags, movable);
    EXPECT_EQ(s_played[2].info.flags, 1 | SND_FLAG_PAN);
}

TEST_F(SndScript, TheAvoidingRandomNeverGivesX) {
    std::set<int32_t> seen;
    // x 2, hi 3, lo 1: pops lo first.
    for (int i = 0; i < 200; ++i) {
        // Variable 1 := the result (46 pops the key, then the value).
        HSndScriptContext context = Load(Push(2) + Push(3) + Push(1) + std::vector<uint8_t>{39} + Push(1) +
                                         std::vector<uint8_t>{46});
        SndScriptRun(context);
        seen.insert(SndGetVar(1));
    }
    EXPECT_EQ(seen, (std::set<int32_t>{1, 3}));

    // The whole 32-bit span, and an empty span, are spans too.
    seen.clear();
    for (int i = 0; i < 50; ++i) {
        // From INT32_MIN to INT32_MAX there are 2^32 values, a count that wraps to 0 in 32 bits.
        // From 7 to 7 there is one value, so the result must be 7.
        HSndScriptContext context =
            Load(Push(INT32_MIN) + Push(INT32_MAX) + std::vector<uint8_t>{12} + Push(2) + std::vector<uint8_t>{46} +
                 Push(7) + Push(7) + std::vector<uint8_t>{12} + Push(3) + std::vector<uint8_t>{46});
        SndScriptRun(context);
        seen.insert(SndGetVar(2));
        EXPECT_EQ(SndGetVar(3), 7);
    }
    // Among 2^32 values 50 draws should hardly ever repeat, so this fails if the draws are
    // confined to a small part of the span.
    EXPECT_GT(seen.size(), 40u);
}

TEST_F(SndScript, OutOfRangeFadesAndEnvironmentsEndTheScript) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        bool ends;
    };
    // After the instruction: push 9, set variable 1 (when the script goes on).
    const std::vector<uint8_t> mark = Push(9) + Push(1) + std::vector<uint8_t>{46};
    // A fade level of 101 or -1 ends the script, while environment -1 is accepted and stands for
    // none. Instruction 35 pushes 1 shifted left by its operand modulo 32: 33 becomes 1, and 1 <<
    // 1 is 2. That result and the wrapped sum stay in variables 3 and 2, which no other case
    // writes, and are checked after the loop.
    const Case cases[] = {
        {"type fade", Push(100) + Push(50) + Push(2) + std::vector<uint8_t>{41} + mark, false},
        {"type 5 fade", Push(100) + Push(50) + Push(5) + std::vector<uint8_t>{41} + mark, true},
        {"negative type", Push(100) + Push(50) + Push(-1) + std::vector<uint8_t>{41} + mark, true},
        {"fade above full", Push(100) + Push(101) + Push(2) + std::vector<uint8_t>{41} + mark, true},
        {"EAX fade", Push(100) + Push(40) + std::vector<uint8_t>{42} + mark, false},
        {"EAX fade below silence", Push(100) + Push(-1) + std::vector<uint8_t>{42} + mark, true},
        {"no environment", Push(-1) + std::vector<uint8_t>{29} + mark, false},
        {"environment beyond the presets", Push(100000) + std::vector<uint8_t>{29} + mark, true},
        {"shift by 33 is by 1", Push(33) + std::vector<uint8_t>{35} + Push(3) + std::vector<uint8_t>{46} + mark,
         false},
        {"addition wraps", Push(INT32_MAX) + Push(1) + std::vector<uint8_t>{4} + Push(2) + std::vector<uint8_t>{46} +
                               mark,
         false},
    };
    SndSetVar(SND_VAR_MUSIC_ARG, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndSetVar(1, 0);
        HSndScriptContext context = Load(c.code);
        SndScriptRun(context);
        // A 9 shows that the mark ran, a 0 that the script ended before it. Variable 1 is cleared
        // for each case so that an earlier 9 cannot pass for a new one.
        EXPECT_EQ(SndGetVar(1), c.ends ? 0 : 9);
        // True either way: a script that goes on runs off the end of its code with no wait and no
        // sound to hold it.
        EXPECT_TRUE(SndScriptHasEnded(context));
    }
    EXPECT_EQ(SndGetVar(2), INT32_MIN);
    EXPECT_EQ(SndGetVar(3), 2);
}

TEST_F(SndScript, NamesComeFromTheirChunkAndFolder) {
    // On disk, names join the script's folder; from the archive they stand
    // as they are.
    HSndScriptContext disk = Load(Push(1) + std::vector<uint8_t>{13}, 0, u"C:\\Sounds\\Amb\\wind.snd");
    SndScriptRun(disk);
    HSndScriptContext archive = Load(Push(2) + std::vector<uint8_t>{13});
    SndScriptRun(archive);
    ASSERT_EQ(s_played.size(), 2u);
    // The script's own file name, wind.snd, is replaced by the name from the chunk; the folder
    // before it stays.
    EXPECT_EQ(s_played[0].name, u"C:\\Sounds\\Amb\\n1");
    EXPECT_EQ(s_played[1].name, u"n2");

    // Missing chunks: no names, and a lone end.
    const std::vector<uint8_t> empty = Container(nullptr, nullptr);
    // A container without chunks still loads. The loader supplies a single byte of code, which
    // ends the script in its first run.
    HRiff riff = RiffOpenMemory(0, (uint32_t)empty.size(), empty.data());
    ASSERT_TRUE(riff);
    HSndScriptCode code = SndScriptLoadCode(ArchivePath(5).c_str(), riff);
    HandleClose(riff);
    EXPECT_EQ(SndScriptNameCount(code), 0u);
    EXPECT_EQ(SndScriptCodeBytes(code), 1u);
    // Not made through Load, so the test closes this context and its code itself, the context
    // first.
    HSndScriptContext context = SndScriptCreateContext(code, nullptr, 0.0f, 0);
    EXPECT_EQ(SndScriptRun(context), 0u);
    HandleClose(context);
    HandleClose(code);

    // A name table without its last terminator still ends.
    const std::vector<uint8_t> unterminated = {'a', 0, 0, 0, 'b', 0};
    // The table is three UTF-16 units: a, a terminator, b. The end of the chunk has to close the
    // second name.
    HRiff raw = RiffCreate(SND_SCRIPT_CONTAINER_TYPE);
    TArray<uint8_t>* chunk = RiffChunkWriteBegin(raw, SND_SCRIPT_CHUNK_NAMES);
    for (uint8_t b : unterminated)
        chunk->Add(b);
    RiffChunkWriteEnd(raw, SND_SCRIPT_CHUNK_NAMES);
    code = SndScriptLoadCode(ArchivePath(5).c_str(), raw);
    HandleClose(raw);
    ASSERT_EQ(SndScriptNameCount(code), 2u);
    EXPECT_EQ(std::u16string(SndScriptName(code, 0)), u"a");
    EXPECT_EQ(std::u16string(SndScriptName(code, 1)), u"b");
    HandleClose(code);
}

// A reset closes the child without stopping it and puts the script back at its start, so the next
// run plays a second sound. A stop both stops and closes the child and ends the script, after
// which a run returns 0.
TEST_F(SndScript, ResetAndStopCloseTheChildren) {
    s_stopped.clear();
    s_closed.clear();
    HSndScriptContext context = Load(Push(0) + std::vector<uint8_t>{13} + Push(1000) + std::vector<uint8_t>{11});
    EXPECT_EQ(SndScriptRun(context), 1000u);
    const uintptr_t first = s_nextSound;
    SndScriptReset(context);
    EXPECT_EQ(s_closed, std::vector<uintptr_t>{first});
    EXPECT_FALSE(SndScriptHasEnded(context));
    EXPECT_EQ(SndScriptRun(context), 1000u);
    EXPECT_EQ(s_played.size(), 2u);
    SndScriptStop(context, 500);
    EXPECT_EQ(s_stopped, std::vector<uintptr_t>{first + 1});
    EXPECT_EQ(s_closed, (std::vector<uintptr_t>{first, first + 1}));
    EXPECT_TRUE(SndScriptHasEnded(context));
    EXPECT_EQ(SndScriptRun(context), 0u);
}

// Evaluate takes the time passed since the last call, not a position: 0, 500 and 1000 add up to
// 1500 ms, halfway from 500 to 2500, hence -5000. The next 1000 reaches the last key, whose value
// then holds. The key at 400 is refused because the one before it lies at 500.
TEST(SndEnvelope, KeysInOrderAndALineBetween) {
    TSndEnvelope<int32_t> env;
    EXPECT_TRUE(env.Add(-10000, 500));
    EXPECT_FALSE(env.Add(0, 400));
    EXPECT_TRUE(env.Add(0, 2500));
    // (0, -10000), (500, -10000), (2500, 0)
    EXPECT_EQ(env.Evaluate(0), -10000);
    EXPECT_EQ(env.Evaluate(500), -10000);
    EXPECT_EQ(env.Evaluate(1000), -5000);
    EXPECT_FALSE(env.AtEnd());
    EXPECT_EQ(env.Evaluate(1000), 0);
    EXPECT_TRUE(env.AtEnd());
    EXPECT_EQ(env.Evaluate(1000), 0);
}

// A script can add keys for ever; the envelope stops at its bound and
// keeps its line up to the last key it took.
TEST(SndEnvelope, KeysStopAtTheBound) {
    TSndEnvelope<int32_t> env;
    const uint32_t max = (uint32_t)TSndEnvelope<int32_t>::MAX_KEYS;
    // Key 1 at 10 ms comes with its copy at 0: max keys in all.
    for (uint32_t k = 1; k < max; ++k)
        EXPECT_TRUE(env.Add(-(int32_t)k, 10 * k));
    // Had either refused key been taken, the value past the last key would move towards -10000
    // instead of staying at -(max - 1).
    EXPECT_FALSE(env.Add(-10000, 10 * max));
    EXPECT_FALSE(env.Add(-10000, 10 * max + 5000));
    EXPECT_EQ(env.Evaluate(10 * (max - 1)), -(int32_t)(max - 1));
    EXPECT_TRUE(env.AtEnd());
    EXPECT_EQ(env.Evaluate(100000), -(int32_t)(max - 1));
}

TEST(SndEnvelopeDeathTest, AnEmptyEnvelopeIsNotRead) {
    TSndEnvelope<float> env;
    // The pattern is matched against the message of the failed assertion, so it depends on the
    // wording of the condition inside Evaluate.
    EXPECT_DEATH(env.Evaluate(1), "m_keys.Count");
}

// New context variables beyond the bound are logged and dropped, by the
// API and by instruction 44 alike; those held still change.
TEST_F(SndScript, ContextVariablesAreBounded) {
    LogCapture log;
    // Sets key 0xbeef to 7 and pushes it back.
    HSndScriptContext context =
        Load(Push(7) + Push(0xbeef) + std::vector<uint8_t>{44} + Push(0xbeef) + std::vector<uint8_t>{45});
    // The first SND_SCRIPT_MAX_VARS keys fill the table and the next 40 are dropped, which a read
    // shows as 0.
    for (uint32_t key = 1; key <= SND_SCRIPT_MAX_VARS + 40; ++key)
        SndScriptSetContextVar(context, key, (int32_t)key);
    EXPECT_EQ(SndScriptGetContextVar(context, SND_SCRIPT_MAX_VARS), (int32_t)SND_SCRIPT_MAX_VARS);
    EXPECT_EQ(SndScriptGetContextVar(context, SND_SCRIPT_MAX_VARS + 1), 0);
    EXPECT_EQ(SndScriptGetContextVar(context, SND_SCRIPT_MAX_VARS + 40), 0);
    SndScriptSetContextVar(context, 5, -5);
    EXPECT_EQ(SndScriptGetContextVar(context, 5), -5);
    // The table is already full, so instruction 44 finds no room for 0xbeef and the key still
    // reads 0 afterwards.
    SndScriptRun(context);
    EXPECT_EQ(SndScriptGetContextVar(context, 0xbeef), 0);
    bool logged = false;
    for (const std::string& line : s_logged)
        logged |= line.find("Sound script: more than 256 variables") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A script that sets a sound variable under a new key each time round
// fills the table up to its bound and no further; keys it holds still
// change. The sound variables outlive the test, so it runs in a child.
TEST_F(SndScript, SoundVariablesFromScriptsAreBounded) {
    const int32_t base = 0x51000000;
    // One new key for each run, 100 more than the table holds. In the code below the first push
    // takes 5 bytes, {1, 0} takes 2 and {3} takes 1, so the jump back to byte 8 skips the setup
    // and r0 keeps counting.
    const uint32_t rounds = SND_SCRIPT_MAX_SOUND_VARS + 100;
    // r0 := base; at 8: SndSetVar(r0, 1); r0 += 1; wait 1 ms; again.
    const std::vector<uint8_t> code = Push(base) + std::vector<uint8_t>{1, 0, 3} + Push(1) +
                                      std::vector<uint8_t>{0, 0, 46, 0, 0} + Push(1) +
                                      std::vector<uint8_t>{4, 1, 0, 3} + Push(1) + std::vector<uint8_t>{11, 9, 8, 0};
    auto fill = [&]() {
        LogCapture log;
        // Set before the script fills the table, so the last check can change a key that is
        // already held when no new one fits.
        SndSetVar(0x77, 5);
        HSndScriptContext context = Load(code);
        // Each run adds one key and stops at the 1 ms wait, so a result other than 1 means the
        // script did not reach its wait.
        for (uint32_t run = 0; run < rounds; ++run)
            if (SndScriptRun(context) != 1)
                std::exit(2);
        bool logged = false;
        for (const std::string& line : s_logged)
            logged |= line.find("more than 1024 sound variables") != std::string::npos;
        // The first key got in, while base + rounds - 1, the key of the last run, came when the
        // table was full and reads 0.
        if (!logged || SndGetVar((uint32_t)base) != 1 || SndGetVar((uint32_t)base + rounds - 1) != 0)
            std::exit(3);
        SndSetVarFromScript(0x77, 9);
        std::exit(SndGetVar(0x77) == 9 ? 0 : 4);
    };
    // The child reports through its exit status: 2 for a script that ended early, 3 for a wrong
    // bound or a missing log line, 4 for a held key that did not change.
    EXPECT_EXIT(fill(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
