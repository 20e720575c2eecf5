// Writing back: the flush schedule by volatility on the context's clock,
// nothing during a playback, the local file in archive file 3, and the hand
// over of server blobs with their size limits.
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "char/charpref.h"
#include "net/gamelib/gctrans.h"
#include "param/param.h"
#include "pref/prdata.h"
#include "pref/prdataint.h"
#include "pref/tests/prtest.h"
#include "tests/support/testlog.h"

namespace {

constexpr uint32_t A = PREF_LOCATION_ACCT, C = PREF_LOCATION_CHAR, L = PREF_LOCATION_LOCAL;

class PrefFlush : public PrefTest {
protected:
    static uint32_t Dirty() {
        uint32_t dirty = 0;
        In([&] { dirty = PrefTestDirtyFlags(); });
        return dirty;
    }
    static size_t CharacterWrites() { return PrefTestCharacterSends().size(); }
};

// A change of the character location: a setting (volatility 0) or a window
// (volatility 1).
struct Change {
    uint32_t at;  // ms after the start
    uint32_t volatility;
};

void MakeChange(uint32_t volatility) {
    if (volatility == PREF_VOLATILITY_SETTING)
        PrefSetFlag(11, !PrefGetFlag(11));
    else
        PrefSetWindowVisible(PREF_WINDOW_CHARACTER, !PrefIsWindowVisible(PREF_WINDOW_CHARACTER));
}

TEST_F(PrefFlush, WriteTimeFollowsTheFirstChangeOfABurst) {
    const struct {
        const char* name;
        std::vector<Change> changes;
        uint32_t writeAt;
    } cases[] = {
        {"setting", {{0, 0}}, 3000},
        {"window", {{0, 1}}, 30000},
        // A setting after a window brings the write to 3 s after the first change.
        {"window then setting", {{0, 1}, {1000, 0}}, 3000},
        // The armed 3 s are kept, and restarted by the later window change.
        {"setting then window", {{0, 0}, {1000, 1}}, 4000},
        {"settings", {{0, 0}, {1000, 0}, {2500, 0}}, 3000},
        {"settings, odd delays", {{0, 0}, {999, 0}}, 3000},
        {"settings, odder delays", {{0, 0}, {999, 0}, {1998, 0}, {2997, 0}}, 3000},
        {"late window", {{0, 1}, {20000, 1}}, 30000},
        // A setting long after the first change of the burst: at once.
        {"late setting", {{0, 1}, {29000, 0}}, 29000},
        {"setting after the deadline passed", {{0, 1}, {1000, 1}, {4000, 0}}, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        In([] {
            PrefTestReset();
            PrefInitialize();
        });
        PrefTestCharacterClear();
        PrefTestCharacterInPlay(true);
        uint32_t now = 0;
        for (const Change& change : c.changes) {
            Step(change.at - now);
            now = change.at;
            In([&] { MakeChange(change.volatility); });
        }
        if (c.writeAt > now) {
            Step(c.writeAt - 1 - now);
            EXPECT_EQ(CharacterWrites(), 0u);
            EXPECT_EQ(Dirty(), 1u << C);
            Step(1);
        } else {
            Step(0);
        }
        EXPECT_EQ(CharacterWrites(), 1u);
        EXPECT_EQ(Dirty(), 0u);
        // Nothing more until the next change, which starts a new burst.
        Step(40000);
        EXPECT_EQ(CharacterWrites(), 1u);
        In([] { MakeChange(PREF_VOLATILITY_SETTING); });
        Step(2999);
        EXPECT_EQ(CharacterWrites(), 1u);
        Step(1);
        EXPECT_EQ(CharacterWrites(), 2u);
    }
}

// Each location has its own schedule.
TEST_F(PrefFlush, LocationsFlushApart) {
    In([] {
        PrefSetWindowVisible(PREF_WINDOW_CHARACTER, true);  // character, 30 s
        PrefSetFlag(0, 1);                                  // account, 3 s
    });
    Step(3000);
    EXPECT_EQ(Dirty(), 1u << C);
    EXPECT_EQ(AccountUploads(), 1u);
    std::vector<uint8_t> blob = AccountUpload();
    TArray<uint8_t> built;
    In([&] { PrefDataBuild(A, &built); });
    EXPECT_EQ(blob, std::vector<uint8_t>(built.begin(), built.end()));
    Step(27000);
    EXPECT_EQ(Dirty(), 0u);
    ASSERT_EQ(CharacterWrites(), 1u);
    In([&] { PrefDataBuild(C, &built); });
    EXPECT_EQ(PrefTestCharacterSends()[0], std::vector<uint8_t>(built.begin(), built.end()));
}

// With no character in play the character blob goes nowhere, and the
// location is clean all the same.
TEST_F(PrefFlush, NoCharacterInPlay) {
    PrefTestCharacterInPlay(false);
    In([] { PrefSetFlag(11, 0); });
    Step(3000);
    EXPECT_EQ(CharacterWrites(), 0u);
    EXPECT_EQ(Dirty(), 0u);
}

TEST_F(PrefFlush, PlaybackChangesButNeverWrites) {
    SetPlayback(true);
    In([] {
        PrefSetFlag(11, 0);
        PrefSetFlag(0, 1);
        PrefSetValue(2, 5);
        EXPECT_EQ(PrefGetFlag(11), 0u);
        EXPECT_EQ(PrefGetValue(2), 5u);
    });
    EXPECT_EQ(Dirty(), 0u);
    Step(40000);
    EXPECT_EQ(CharacterWrites(), 0u);
    EXPECT_EQ(AccountUploads(), 0u);
    SetPlayback(false);
}

// Over the server's limit a blob is logged and not sent; at the limit it
// goes.
TEST_F(PrefFlush, OversizedBlobsAreNotSent) {
    const struct {
        uint32_t location, bytes;
        bool sent;
    } cases[] = {{A, 2049, false}, {A, 2048, true}, {C, 257, false}, {C, 256, true}, {C, 60000, false}};
    for (const auto& c : cases) {
        LogCapture capture;
        GcTransDestroyAll();
        PrefTestCharacterClear();
        PrefTestCharacterInPlay(true);
        TArray<uint8_t> blob;
        blob.SetCount(c.bytes);
        for (uint32_t i = 0; i < c.bytes; ++i)
            blob[i] = (uint8_t)(i * 7 + c.location);
        In([&] { PrefDataSend(c.location, blob); });
        size_t sent = c.location == A ? AccountUploads() : CharacterWrites();
        EXPECT_EQ(sent, c.sent ? 1u : 0u) << c.location << " " << c.bytes;
        const char* which = c.location == A ? "account" : "character";
        EXPECT_EQ(LogCapture::Has("2:Pref: " + std::string(which) + " preferences of " + std::to_string(c.bytes) +
                                  " bytes are over the server's limit, not stored"),
                  !c.sent);
    }
}

// The local file, in the test's archive.
class PrefLocalFile : public PrefFlush {
protected:
    void Initialize() override {
        ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, m_resetLocal);
        In(PrefInitialize);
    }
    static std::u16string FileText() { return LocalFileText(); }

    uint32_t m_resetLocal = 0;
};

void ChangeLocals() {
    PrefSetFlag(46, 0);                  // Windowed
    PrefSetFlag(84, 1);                  // NoLod
    PrefSetEnum(PREF_ENUM_UI_SCALE, 2);  // option index 3
    PrefSetValue(36, 90);                // CameraFov
    PrefSetValue(34, 0xFFFFFFFF);        // SealedSeed
    PrefSetString(0, u"player@example.test, \"quoted\"");
    PrefSetString(2, u"Tarn Walker");
    PrefSetFlag(0, 1);                   // an account flag: not in the file
    PrefSetValue(3, 77);                 // an account value: not in the file
}

void ExpectLocals() {
    EXPECT_EQ(PrefGetFlag(46), 0u);
    EXPECT_EQ(PrefGetFlag(84), 1u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 2);
    EXPECT_EQ(PrefGetValue(36), 90u);
    EXPECT_EQ(PrefGetValue(34), 0xFFFFFFFFu);
    // The profile cannot keep double quotes.
    EXPECT_EQ(std::u16string(PrefGetString(0)), u"player@example.test, quoted");
    EXPECT_EQ(std::u16string(PrefGetString(2)), u"Tarn Walker");
}

TEST_F(PrefLocalFile, RoundTripsThroughArchiveFileThree) {
    In(ChangeLocals);
    Step(3000);
    EXPECT_EQ(Dirty() & (1u << L), 0u);
    std::u16string text = FileText();
    for (const char16_t* line : {u"[Prefs]", u"Windowed=0", u"NoLod=1", u"UiScale=3", u"CameraFov=90",
                                 u"SealedSeed=4294967295", u"SecurityCharacterName=Tarn Walker",
                                 u"LanguageAudioMatchText=1", u"Reflections=", u"VolMaster=100"})
        EXPECT_NE(text.find(line), std::u16string::npos) << std::string(line, line + std::char_traits<char16_t>::length(line));
    // Only named local preferences: no account value, no window.
    EXPECT_EQ(text.find(u"DistrictLastVisited"), std::u16string::npos);
    EXPECT_EQ(text.find(u"AutoTournPartySort"), std::u16string::npos);
    Restart();
    In(ExpectLocals);
    In([] {
        EXPECT_EQ(PrefGetFlag(0), 0u);
        EXPECT_EQ(PrefGetValue(3), 18u);
    });
    EXPECT_EQ(Dirty(), 0u);  // loading writes nothing back
}

// The remembered e-mail address comes back from the file as it was stored,
// whatever marks and scripts it holds (the login's own filter decides what
// it sends; the file keeps any address).
TEST_F(PrefLocalFile, RememberedAddressesRoundTripWhole) {
    for (const char16_t* address : {u"demo@tarnhollow.test", u"first+tag@tarnhollow.test", u"a.b.c@d.e.test",
                                    u"k\u00e4rra.\u00f8st@tarnhollow.test", u"\u4e2d\u6587@\u4f8b\u3048.test"}) {
        In([&] { PrefSetString(0, address); });
        Step(3000);
        Restart();
        In([&] { EXPECT_EQ(std::u16string(PrefGetString(0)), std::u16string(address)); });
    }
}

TEST_F(PrefLocalFile, ShutDownWritesAChangedFileAtOnce) {
    In([] { PrefFlushLocal(); });  // nothing changed: nothing written
    EXPECT_EQ(FileText(), u"<missing>");
    In(ChangeLocals);
    In([] { PrefFlushLocal(); });
    EXPECT_NE(FileText().find(u"CameraFov=90"), std::u16string::npos);
    Restart();
    In(ExpectLocals);
}

// While a recording plays back the shut-down writes nothing either.
TEST_F(PrefLocalFile, ShutDownDuringPlaybackWritesNothing) {
    In(ChangeLocals);
    SetPlayback(true);
    In([] { PrefFlushLocal(); });
    SetPlayback(false);
    EXPECT_EQ(FileText(), u"<missing>");
}

// A file the user edited: values are clamped on the way in, an option
// index without an option is left out, unknown keys are ignored.
TEST_F(PrefLocalFile, EditedFileIsCheckedOnLoad) {
    std::u16string text =
        u"\xFEFF[Prefs]\r\nUiScale=9\r\nMultiSample=2\r\nCameraFov=500\r\nWindowPosX=-1\r\nLanguage=7\r\n"
        u"Windowed=x\r\nUnknown=1\r\nEmail=" + std::u16string(300, u'e') + u"\r\n";
    {
        HFile file = FileOpenId(PREF_LOCAL_FILE_ID, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        std::vector<uint8_t> bytes;
        for (char16_t ch : text) {
            bytes.push_back((uint8_t)ch);
            bytes.push_back((uint8_t)(ch >> 8));
        }
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    LogCapture capture;
    Restart();
    In([] {
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);  // held
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE), 2);
        EXPECT_EQ(PrefGetValue(36), 50u);
        EXPECT_EQ(PrefGetValue(30), 0u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 0u);
        EXPECT_EQ(PrefGetFlag(46), 1u);  // not a number: the held value
        EXPECT_EQ(std::u16string(PrefGetString(0)), std::u16string(255, u'e'));
    });
    EXPECT_TRUE(LogCapture::Has("2:Pref: option 9 of UiScale out of range"));
    EXPECT_EQ(Dirty(), 0u);
}

class PrefLocalFileReset : public PrefLocalFile {
protected:
    void SetUp() override {
        m_resetLocal = 1;
        PrefLocalFile::SetUp();
    }
};

// With prefresetlocal the file is not read; the next local change
// overwrites it.
TEST_F(PrefLocalFileReset, FileIsNotReadAndIsOverwritten) {
    m_resetLocal = 0;
    Restart();
    In(ChangeLocals);
    Step(3000);
    m_resetLocal = 1;
    Restart();
    In([] {
        EXPECT_EQ(PrefGetFlag(46), 1u);
        EXPECT_EQ(PrefGetValue(36), 75u);
        EXPECT_EQ(PrefGetString(2)[0], 0);
    });
    In([] { PrefSetValue(37, 30); });
    Step(3000);
    std::u16string text = FileText();
    EXPECT_NE(text.find(u"CameraRotationSpeed=30"), std::u16string::npos);
    EXPECT_NE(text.find(u"Windowed=1"), std::u16string::npos);
    EXPECT_NE(text.find(u"CameraFov=75"), std::u16string::npos);
}

// An archive that cannot be written: logged, and the location stays dirty
// so that the next chance tries again.
TEST_F(PrefLocalFile, FailedWriteKeepsTheLocationDirty) {
    FailArchiveWrites(true);
    LogCapture capture;
    In([] { PrefSetValue(36, 60); });
    Step(3000);
    EXPECT_EQ(LogCapture::Count("2:Failed to write preferences file to archive."), 1);
    EXPECT_EQ(Dirty(), 1u << L);
    Step(60000);  // no timer is left armed
    EXPECT_EQ(LogCapture::Count("2:Failed to write preferences file to archive."), 1);
    In([] { PrefFlushLocal(); });
    EXPECT_EQ(LogCapture::Count("2:Failed to write preferences file to archive."), 2);
    EXPECT_EQ(Dirty(), 1u << L);
    // Back: the next change writes what the failed one could not.
    FailArchiveWrites(false);
    In([] { PrefSetValue(37, 40); });
    Step(3000);
    EXPECT_EQ(Dirty(), 0u);
    std::u16string text = FileText();
    EXPECT_NE(text.find(u"CameraFov=60"), std::u16string::npos);
    EXPECT_NE(text.find(u"CameraRotationSpeed=40"), std::u16string::npos);
}

}  // namespace
