/*
 * Runs the store under test inside one event context whose clock the tests move by hand. The
 * environment creates that context once, and OnCreate keeps it in s_context, through which later
 * code selects the context's properties. Around each test, SetUp opens a new archive, resets the
 * store, puts the test doubles in place and registers a listener before it calls Initialize, so
 * start-up already meets the doubles. Notices and character sends collect in file-wide vectors,
 * which are emptied between tests.
 */
#include "pref/tests/prtest.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/os/ospath.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/handle.h"

#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/rtl/byteio.h"
#include "char/charbase.h"
#include "char/charcontext.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "engine/event/evtint.h"
#include "engine/frame/frapi.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gctransint.h"
#include "param/param.h"
#include "tests/support/testcommand.h"

std::vector<PrefNoticeSeen> PrefTest::s_notices;

namespace {

// Starts 0x1000 (4096) ms before the 32-bit limit, so steps adding up to 4096 ms bring the clock
// to 0.
std::atomic<uint32_t> s_clock{0xFFFFF000u};  // the context meets a wrap
EvtContext* s_context;
Frame* s_listener;

uint32_t TestClock() {
    return s_clock.load();
}

// What the character client sent: the blob of each preference message.
std::vector<std::vector<uint8_t>> s_characterSends;
CharBase* s_character;

void OnCharacterSend(uint32_t bytes, const void* record) {
    const auto* data = static_cast<const uint8_t*>(record);
    // The length test comes first: it keeps both 4-byte loads inside the record and bytes - 8
    // below from wrapping.
    if (bytes < 8 || ByteLoadU32(data) != CHAR_REQ_PREF_DATA)
        return;
    const uint32_t count = ByteLoadU32(data + 4);
    // Compared as a subtraction because 8 + count could overflow. With bytes 20, a count of 12 is
    // kept and 13 is dropped.
    if (count <= bytes - 8)
        s_characterSends.emplace_back(data + 8, data + 8 + count);
}

void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
}

int32_t ListenerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    switch (hdr->msgId) {
        case PREF_MSG_ENUM_CHANGED:
        case PREF_MSG_FLAG_CHANGED:
        case PREF_MSG_VALUE_CHANGED: {
            PrefNotice notice;
            memcpy(&notice, (const void*)first, sizeof(notice));
            PrefTest::s_notices.push_back({hdr->msgId, notice.pref, notice.value, {}});
            break;
        }
        case PREF_MSG_WINDOW_CHANGED: {
            PrefWindowNotice notice;
            memcpy(&notice, (const void*)first, sizeof(notice));
            // Copies the record through the notice's pointer, so later changes to the store do not
            // alter what the test sees.
            PrefTest::s_notices.push_back({hdr->msgId, notice.pref, 0, *notice.record});
            break;
        }
        default:
            break;
    }
    return 0;
}

// One context for the program: contexts made after one has ended never run.
class Environment : public testing::Environment {
public:
    void SetUp() override {
        // The table is saved so that it can be put back below. Initialize does nothing while the
        // context is created and first run, and the real table returns before ExeInitialize.
        IoApi real = *IoApiGet();
        IoApi api = real;
        api.initialize = [] {};
        IoApiSet(api);
        ExeTimeSetSource(TestClock);
        EvtSetFrameRate(0);
        // The context holds a character context, whose sends the tests see.
        CharContextRegister();
        CharMsgSetSendObserver(OnCharacterSend);
        EvtContextCreate(OnCreate, 0, nullptr, nullptr);
        EvtSchedule(s_clock, 1);
        // Taken off the idle procedures so that idling does not run the context behind a test's
        // back; Step calls EvtSchedule directly.
        ExeIdleProcRemove(EvtSchedule);
        IoApiSet(real);
        ExeInitialize();
        FrameCreateRoot();
    }
};

// Registered during static initialization, so it is in place before the tests run. Google Test
// takes ownership and deletes it.
testing::Environment* const s_environment = testing::AddGlobalTestEnvironment(new Environment);

// In MAP_RARITY and MAP_VIEW the first numbers start at 5 and 2, so a row's position cannot stand
// in for its first number.
const PrefValueMapping MAP_PARTY_SORT[] = {{0, 3}, {1, 1}, {2, 7}};
const PrefValueMapping MAP_RARITY[] = {{5, 0}, {6, 1}};
const PrefValueMapping MAP_SORT[] = {{0, 0}, {1, 9}};
const PrefValueMapping MAP_VIEW[] = {{2, 2}, {3, 30}, {4, 300}};

}  // namespace

void PrefTestMapping(uint32_t pref, const PrefValueMapping** table, uint32_t* length) {
    switch (pref) {
        case 0:
            *table = MAP_PARTY_SORT;
            *length = std::size(MAP_PARTY_SORT);
            break;
        case 16:
            *table = MAP_RARITY;
            *length = std::size(MAP_RARITY);
            break;
        case 17:
            *table = MAP_SORT;
            *length = std::size(MAP_SORT);
            break;
        case 18:
            *table = MAP_VIEW;
            *length = std::size(MAP_VIEW);
            break;
        default:
            *table = nullptr;
            *length = 0;
            break;
    }
}

namespace {

bool s_failWrites;

bool FailingFileOpen(CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t flags, uint32_t* opened) {
    // Opens without the write flag still go through, so a test can read the archive while writes
    // fail. The flag is checked at each open.
    if (s_failWrites && (flags & FILE_OPEN_WRITE))
        return false;
    return ArchiveIoGetApi()->fileOpen(archive, fileId, stream, flags, opened);
}

const FileArchiveApi* FailingApi() {
    // A copy with one entry replaced, so the other calls keep their usual behaviour. It is static
    // because its address is handed to the file layer and must stay valid after this returns.
    static FileArchiveApi s_api = [] {
        FileArchiveApi api = *ArchiveIoGetApi();
        api.fileOpen = FailingFileOpen;
        return api;
    }();
    return &s_api;
}

}  // namespace

void PrefTest::FailArchiveWrites(bool fail) {
    s_failWrites = fail;
    FileSetArchiveApi(fail ? FailingApi() : nullptr);
}

void PrefTest::OpenArchive() {
    const std::string narrow = m_path.string();
    // Each byte becomes one UTF-16 unit, which is right for ASCII paths.
    std::u16string wide(narrow.begin(), narrow.end());
    int error = 0;
    // Tries up to 1000 times with a 1 ms sleep after each failure; an archive that is already open
    // skips the loop.
    for (int i = 0; i < 1000 && !m_archive; ++i) {
        m_archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (!m_archive)
            ExeSleep(1);
    }
    ASSERT_TRUE(m_archive) << error;
    ArchiveSetDefault(m_archive);
}

void PrefTest::CloseArchive() {
    if (!m_archive)
        return;
    HandleClose(m_archive);  // the default archive no more
    m_archive = nullptr;
    // The host file lets go once the archive's last writes are done.
    const std::string narrow = m_path.string();
    std::u16string wide(narrow.begin(), narrow.end());
    char16_t full[MAX_PATH];
    // The lookup below goes by the full path, so the name is resolved first.
    ASSERT_TRUE(PathFromString(full, wide.c_str(), MAX_PATH));
    for (int i = 0; i < 5000; ++i) {
        {
            // The lock is held for the lookup alone and released before the sleep, so that other
            // threads can use the file layer meanwhile.
            FileLayerScope lock;
            if (!IoObjectFind(full))
                return;
        }
        ExeSleep(1);
    }
    FAIL() << "archive still open";
}

// Closing first waits for pending writes, so the new start reads what reached the disk. Initialize
// is virtual, so a fixture's own start-up is repeated too.
void PrefTest::Restart() {
    CloseArchive();
    OpenArchive();
    In(PrefTestReset);
    Initialize();
}

std::u16string PrefTest::LocalFileText() {
    HFile file = FileOpenId(PREF_LOCAL_FILE_ID, FILE_OPEN_READ, nullptr);
    if (!file)
        return u"<missing>";
    uint32_t size = 0;
    const uint8_t* data = (const uint8_t*)FileLock(file, &size);
    std::u16string text;
    // Joins little-endian byte pairs: 41 00 gives "A". An odd last byte is ignored, and an empty
    // file gives empty text, unlike a missing one.
    for (uint32_t i = 0; i + 1 < size; i += 2)
        text.push_back((char16_t)(data[i] | (data[i + 1] << 8)));
    FileUnlock(file, data);
    HandleClose(file);
    return text;
}

void PrefTest::SetUp() {
    ASSERT_TRUE(s_context);
    // The random number and the test name keep test processes running side by side off each
    // other's archive.
    m_path = std::filesystem::temp_directory_path() /
             ("tqpref-" + std::to_string(std::random_device()()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dat");
    OpenArchive();
    s_notices.clear();
    In(PrefTestReset);
    SetPlayback(false);
    PrefSetMappingProc(PrefTestMapping);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    GrFakeSetAdapterFlags(0);
    GrFakeSetAdapterMemory(0);
    GcAccountReset();
    GcAccountSetDataError(0);
    // Held requests stay in the queue, where AccountUploads can count them.
    GcTransHold(true);
    PrefTestCharacterClear();
    PrefTestCharacterInPlay(true);
    s_listener = FrameObjectCreate(FrameGetRoot(), 0, 1, ListenerProc, nullptr, u"PrefListener");
    for (uint32_t msg : {PREF_MSG_ENUM_CHANGED, PREF_MSG_FLAG_CHANGED, PREF_MSG_VALUE_CHANGED, PREF_MSG_WINDOW_CHANGED})
        FrameRegisterMsg(FrameGetId(s_listener), msg);
    Initialize();
    // Drops the notices start-up itself raised, so a test sees those from its own actions.
    s_notices.clear();
}

void PrefTest::Initialize() {
    In(PrefInitialize);
}

void PrefTest::TearDown() {
    FrameObjectDestroy(s_listener);
    s_listener = nullptr;
    FrameFreeReleasedIds();
    GcTransDestroyAll();
    GcTransHold(false);
    GcAccountReset();
    PrefTestCharacterClear();
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 0);
    In(PrefTestReset);
    // Undone here because the flag and the installed table outlive the fixture and would reach the
    // next test.
    FailArchiveWrites(false);
    // Has to precede the removal, since it waits until the host file is released.
    CloseArchive();
    std::filesystem::remove(m_path);
}

void PrefTestCharacterInPlay(bool inPlay) {
    // Made on first use and kept for the rest of the program; later calls change just the pointer
    // in the character context.
    if (!s_character)
        s_character = new CharBase();
    PropContextSet(s_context->property);
    CharCliContextGet()->playerControlledChar = inPlay ? s_character : nullptr;
    PropContextSet(nullptr);
}

const std::vector<std::vector<uint8_t>>& PrefTestCharacterSends() {
    return s_characterSends;
}

void PrefTestCharacterClear() {
    s_characterSends.clear();
    PrefTestCharacterInPlay(false);
}

// Leaves no property context set afterwards rather than restoring the earlier one, so calls must
// not be nested: the outer function would lose its context when the inner call returns.
void PrefTest::In(const std::function<void()>& fn) {
    PropContextSet(s_context->property);
    fn();
    PropContextSet(nullptr);
}

void PrefTest::Step(uint32_t ms) {
    // Unsigned addition wraps: from 0xFFFFF000, a step of 0x1000 gives 0.
    s_clock += ms;
    EvtSchedule(s_clock, 1);
}

uint32_t PrefTest::Now() {
    uint32_t now = 0;
    In([&] { now = TimeGet(); });
    return now;
}

// Changes the shared context, so the setting lasts until changed again; SetUp switches it off for
// each test.
void PrefTest::SetPlayback(bool on) {
    if (on)
        s_context->flags |= EVT_FLAG_PLAYBACK;
    else
        s_context->flags &= ~EVT_FLAG_PLAYBACK;
}

std::vector<uint8_t> PrefTest::AccountUpload() {
    TArray<uint8_t> data;
    GcGetAccountData(&data);
    return std::vector<uint8_t>(data.begin(), data.end());
}

uint32_t PrefTest::AccountUploads() {
    return GcTransCount();
}

std::vector<PrefNoticeSeen>& PrefTest::Notices() {
    return s_notices;
}

std::string PrefTestPython() {
    return TestPythonWith(TQ_PYTHON, "struct");
}

// Two lowercase digits a byte, high half first: 0x0A, 0xFF gives "0aff". Empty data becomes "-",
// which PrefTestUnhex turns back into no bytes.
std::string PrefTestHex(const uint8_t* data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text.empty() ? "-" : text;
}

std::vector<uint8_t> PrefTestUnhex(const std::string& text) {
    std::vector<uint8_t> bytes;
    if (text == "-")
        return bytes;
    // A leftover single digit is ignored, so "0aff1" gives 0x0A, 0xFF. std::stoul throws if a pair
    // does not start with a hex digit.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back((uint8_t)std::stoul(text.substr(i, 2), nullptr, 16));
    return bytes;
}
