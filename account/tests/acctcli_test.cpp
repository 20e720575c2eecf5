// The account client in a temporary home: feature counters and account
// messages, and the template store's files, records and broadcasts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "account/cli/acctcliint.h"
#include "account/tests/acctmsgtest.h"
#include "base/os/exe/exeio.h"
#include "base/os/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/frame/frapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testlogsink.h"

namespace fs = std::filesystem;

namespace {

// Keeps the low byte of each unit, which is exact for the ASCII names and codes used here.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// Gives each test its own data folder, a fresh account context and a recorder for six account
// broadcasts. Tests put files on disk with PutFile, drive the store through its calls, then
// compare three views of the result: the broadcasts (Seen), the records (Enum, Names) and the disk
// (Folder, ReadFile). SetUp redirects XDG_DATA_HOME before it creates the context, and TearDown
// puts the old value back.
class AccountCli : public testing::Test {
protected:
    void SetUp() override {
        AccountTestRoot();
        // The process id and the test name keep parallel runs apart; the removal below clears what
        // a crashed run with the same id may have left.
        m_home = fs::path(testing::TempDir()) / ("acctcli_" + std::to_string(getpid()) + "_" +
                                                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        const char* old = getenv("XDG_DATA_HOME");
        // Copied, because setenv may invalidate the pointer that getenv gave. The flag beside it
        // tells an unset variable from an empty one, so that TearDown can restore either state.
        m_oldHome = old ? old : "";
        m_hadHome = old != nullptr;
        setenv("XDG_DATA_HOME", m_home.c_str(), 1);
        PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            ACCOUNT_UI_FEATURE, ACCOUNT_UI_TEMPLATE_ADDED, ACCOUNT_UI_TEMPLATE_REMOVED, ACCOUNT_UI_TEMPLATES_LOADED,
            ACCOUNT_UI_TEMPLATE_CHANGED, ACCOUNT_UI_TEXT});
        // Three 32-bit words: feature, total and used, as the counter test reads them back.
        m_ui->Copy(ACCOUNT_UI_FEATURE, 12);
        m_ui->Copy(ACCOUNT_UI_TEXT, ACCOUNT_TEXT_UNITS * 2);
    }
    void TearDown() override {
        // The context goes while the recorder still listens, as destroying it broadcasts the
        // removal of the templates it holds.
        AccountCliContextDestroy(static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT)));
        PropSet(PROP_SLOT_ACCOUNT, nullptr);
        m_ui.reset();
        if (m_hadHome)
            setenv("XDG_DATA_HOME", m_oldHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        fs::remove_all(m_home);
    }

    // The type folder on disk.
    fs::path Folder(uint32_t type) {
        // The path comes from the store itself, so files are put and looked for where it works.
        // Asking does not create the folder; NamesAreCleaned relies on that.
        char16_t folder[MAX_PATH];
        AccountCliTemplateGetFolder(type, ACCOUNT_TEMPLATE_STORE_LOCAL, folder);
        char native[1024];
        EXPECT_TRUE(OsPathToNative(folder, native, sizeof(native)));
        return fs::path(native);
    }
    // Writes behind the store's back: no record appears until the type is scanned. Missing parent
    // folders are created, so "A/B/Deep.txt" needs no preparation, and the temporary stream is
    // closed by the end of its statement.
    void PutFile(uint32_t type, const std::string& relative, const std::string& content) {
        const fs::path path = Folder(type) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // The file layer writes behind a save: reading the disk directly waits
    // until the layer lets the file go.
    void Settle(const fs::path& path) {
        const std::string narrow = path.string();
        // Widens byte by byte, which is right only while the path is ASCII.
        const std::u16string wide(narrow.begin(), narrow.end());
        char16_t full[MAX_PATH];
        ASSERT_TRUE(PathFromString(full, wide.c_str(), MAX_PATH));
        // Polls up to 5000 times. The lock is taken anew for each look and dropped before the
        // sleep, so it is not held while waiting.
        for (int i = 0; i < 5000; ++i) {
            {
                FileLayerScope lock;
                if (!IoObjectFind(full))
                    return;
            }
            ExeSleep(1);
        }
        FAIL() << narrow << " still being written";
    }
    // A missing file reads as an empty string and not as a failure of its own, so callers compare
    // the content with what they expect.
    std::string ReadFile(uint32_t type, const std::string& relative) {
        Settle(Folder(type) / relative);
        std::ifstream in(Folder(type) / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every template id of a type under a folder path, in order.
    std::vector<uint32_t> Enum(uint32_t type, const char16_t* path) {
        std::vector<uint32_t> ids;
        // The enumeration is driven by the last id: 0 asks for the first template, and each call
        // replaces the id with the next one. At the end it returns false and must have set the id
        // back to 0, which is checked after the loop.
        uint32_t id = 0;
        while (AccountCliTemplateEnum(type, path, &id))
            ids.push_back(id);
        EXPECT_EQ(id, 0u);
        return ids;
    }
    // A set, because the order in which a folder is scanned is not fixed. Duplicates collapse
    // here, so a test that cares about them counts the ids from Enum instead.
    std::set<std::string> Names(uint32_t type, const char16_t* path) {
        std::set<std::string> names;
        for (uint32_t id : Enum(type, path))
            names.insert(Narrow(AccountCliTemplateGetName(id)));
        return names;
    }
    // The first value of each recorded broadcast, in the order sent. For the added, removed and
    // changed messages that is the template id; for the loaded message it is the type.
    std::vector<uint32_t> Seen(uint32_t msg) {
        std::vector<uint32_t> values;
        for (const auto& seen : m_ui->Of(msg))
            values.push_back((uint32_t)seen.first);
        return values;
    }

    fs::path m_home;
    std::string m_oldHome;
    bool m_hadHome = false;
    std::unique_ptr<BroadcastRecorder> m_ui;
};

// A template of profession 1 with at most one skill; every other member is zero, and a skill of 0
// leaves the bar empty.
AccountTemplateDataSkill SkillTemplate(uint32_t skill0) {
    AccountTemplateDataSkill data = {};
    data.profPrimary = 1;
    data.skill[0] = skill0;
    return data;
}

// The first skill of the profession whose player flag equals the argument. The search starts at 1
// because 0 means no skill, and 0 is also the answer when none fits. Passing false finds a skill
// that a template code may not name.
uint32_t PlayerSkillOf(uint32_t profession, bool player) {
    for (uint32_t s = 1; s < SKILLS; ++s) {
        const uint32_t* row = ConstSkillGetData(s);
        if (ConstSkillGetProfession(row) == profession && ConstSkillIsPlayerSkill(row) == player)
            return s;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Feature counters and messages

TEST_F(AccountCli, FeatureCountersStaySortedAndAnswerFreeCounts) {
    // Set out of order, so the sorted result must come from the insertion. The total is f + 2 with
    // one used, which leaves f + 1 free: feature 40 has 41 free of 42.
    for (uint32_t f : {40u, 3u, 131u, 0u, 17u})
        AccountCliSetFeature(f, f + 2, 1);
    AccountCliSetFeature(17, 4, 9);  // replaced; used beyond total
    const TArray<AccountFeatureCounter>& counters = AccountCliGetContext()->features;
    ASSERT_EQ(counters.Count(), 5u);
    // Strictly less, so a feature stored twice would fail here as well as one out of place.
    for (uint32_t i = 1; i < counters.Count(); ++i)
        EXPECT_LT(counters[i - 1].feature, counters[i].feature);
    // Feature 17 now has a total of 4 with 9 used, and its free count stops at 0 where an unsigned
    // 4 - 9 would wrap to 4294967291. Features 5 and 200 were never set, one lying between stored
    // ids and one past the last, and both answer 0.
    const struct {
        uint32_t feature, free, total;
    } cases[] = {{0, 1, 2}, {3, 4, 5}, {40, 41, 42}, {131, 132, 133}, {17, 0, 4}, {5, 0, 0}, {200, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(AcctCliGetFreeCount(c.feature), c.free) << c.feature;
        EXPECT_EQ(AccountCliGetFeatureTotal(c.feature), c.total) << c.feature;
    }
    const auto seen = m_ui->Of(ACCOUNT_UI_FEATURE);
    // Five features and one replacement: each set is broadcast, also when the feature was already
    // there.
    ASSERT_EQ(seen.size(), 6u);
    uint32_t last[3];
    // Copied out of the byte buffer, which promises no alignment for 32-bit reads.
    memcpy(last, seen.back().data.data(), 12);
    EXPECT_EQ(std::vector<uint32_t>(last, last + 3), (std::vector<uint32_t>{17, 4, 9}));
    // Connecting must keep the counters; disconnecting drops them all, after which each feature
    // reads as one never set.
    AccountCliOnGameConnect();
    EXPECT_EQ(AcctCliGetFreeCount(3), 4u);
    AccountCliOnGameDisconnect();
    for (const auto& c : cases)
        EXPECT_EQ(AcctCliGetFreeCount(c.feature), 0u);
}

// Adds the client side of the game channel, so that messages reach the account code through their
// registered receive rows, and captures the log. The base SetUp runs first because the handlers
// work on the context it puts in the slot; TearDown goes in the reverse order.
class AccountMsg : public AccountCli {
protected:
    void SetUp() override {
        AccountCli::SetUp();
        AccountTestRegisterMessages();
        uint32_t largest = 0;
        m_channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        ASSERT_TRUE(m_channel);
        LogCaptureAllClear();
        ASSERT_TRUE(LogCaptureAllInstall());
    }
    void TearDown() override {
        LogCaptureAllRemove();
        MsgChannelRelease(m_channel);
        AccountCli::TearDown();
    }
    // Builds a raw message and calls its handler directly. The words come first, led by the
    // message id, and the text follows at once as 16-bit units: {22} with "Welcome" is 4 bytes of
    // id and 14 of text. The rest of the buffer is zero, so a short text is terminated and absent
    // fields read as 0. Returns the handler's answer, or 0 when the id has no handler.
    int Deliver(std::vector<uint32_t> words, const std::u16string& text = {}) {
        std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE, 0);
        memcpy(record.data(), words.data(), words.size() * 4);
        memcpy(record.data() + words.size() * 4, text.data(), text.size() * 2);
        const MsgRecvRow* row = MsgChannelGetRecvMsg(m_channel, words[0]);
        EXPECT_TRUE(row && row->dispatch);
        return row && row->dispatch ? row->dispatch(record.data(), nullptr) : 0;
    }
    MsgChannel* m_channel = nullptr;
};

TEST_F(AccountMsg, FeatureCountAndTextReachTheUserInterface) {
    // Message 15 carries feature, total and used in that order: feature 7 with 3 of 10 used leaves
    // 7 free.
    EXPECT_EQ(Deliver({15, 7, 10, 3}), 1);
    EXPECT_EQ(AcctCliGetFreeCount(7), 7u);
    EXPECT_EQ(AccountCliGetFeatureTotal(7), 10u);
    // Feature ids beyond the table are logged and dropped: the game view
    // would assert on them.
    for (uint32_t feature : {ACCOUNT_FEATURES, 65535u}) {
        // The handler still answers 1: a feature it drops does not make the message itself a
        // failure.
        EXPECT_EQ(Deliver({15, feature, 10, 3}), 1);
        EXPECT_EQ(AccountCliGetFeatureTotal(feature), 0u);
    }
    // One broadcast and one counter, both from feature 7; the dropped ids leave no trace outside
    // the log.
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_FEATURE), 1u);
    EXPECT_EQ(AccountCliGetContext()->features.Count(), 1u);
    EXPECT_EQ(LogCaptureAllContaining("feature 132 dropped") + LogCaptureAllContaining("feature 65535 dropped"), 2);

    // A text at its limit: 122 units with no terminator arrive cut to 121.
    std::u16string full(ACCOUNT_TEXT_UNITS, u'x');
    EXPECT_EQ(Deliver({22}, full), 1);
    EXPECT_EQ(Deliver({22}, u"Welcome"), 1);
    const auto texts = m_ui->Of(ACCOUNT_UI_TEXT);
    ASSERT_EQ(texts.size(), 2u);
    // Built with an explicit length, so a missing terminator shows as a failed find and does not
    // let the string read past the copied bytes.
    std::u16string first((const char16_t*)texts[0].data.data(), ACCOUNT_TEXT_UNITS);
    EXPECT_EQ(first.find(u'\0'), ACCOUNT_TEXT_UNITS - 1);
    EXPECT_EQ(std::u16string((const char16_t*)texts[1].data.data()), u"Welcome");
    // The unlock messages leave the feature counters alone.
    for (uint32_t id : {16u, 17u, 18u, 23u, 24u, 25u, 26u, 27u, 28u, 29u})
        EXPECT_EQ(Deliver({id, 1, 2, 3}), 1) << id;
    EXPECT_EQ(AccountCliGetContext()->features.Count(), 1u);
}

// ---------------------------------------------------------------------------
// Templates

TEST_F(AccountCli, NamesAreCleaned) {
    // Spaces at the ends of the given name go, but one that comes to the front only because the
    // dots before it were dropped stays, hence " Alpha". Dots, tabs and the characters a file name
    // may not hold are dropped wherever they stand. A backslash survives, as it separates folder
    // from template. A name with nothing left is refused.
    const struct {
        std::u16string name;
        const char* clean;  // null: error 1
    } cases[] = {
        {u" ..Alpha.Beta?", "AlphaBeta"},
        {u".. Alpha", " Alpha"},
        {u"Tab\tin  ", "Tabin"},
        {u"a:b*c<d>e|f\"g/h", "abcdefgh"},
        {u"Folder\\Leaf", "Folder\\Leaf"},
        {u"  ..*?:  ", nullptr},
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        char16_t out[MAX_PATH];
        const bool ok = AccountTemplateNameClean(out, MAX_PATH, c.name.c_str());
        EXPECT_EQ(ok, c.clean != nullptr) << Narrow(c.name);
        if (c.clean) {
            EXPECT_EQ(Narrow(out), c.clean);
        }
    }
    // Cut to the destination.
    char16_t small[4];
    // Four units hold three letters and the terminator. Being cut is no failure, so the call still
    // returns true.
    EXPECT_TRUE(AccountTemplateNameClean(small, 4, u"abcdef"));
    EXPECT_EQ(Narrow(small), "abc");
    // Saving under a name that cleans to nothing fails with error 1 and
    // writes nothing.
    const AccountTemplateDataSkill data = SkillTemplate(0);
    uint32_t error = 99;
    EXPECT_FALSE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u" .?", &data, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NAME);
    // So does a name that names a folder and no template in it: its file
    // would have no name of its own and no scan would find it again.
    for (const char16_t* folderOnly : {u"Builds\\", u"Builds\\ ", u"Builds\\..", u"\\"}) {
        // Reset for each name, so an error left by the previous one cannot pass for this one's.
        error = 99;
        EXPECT_FALSE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, folderOnly, &data, &error))
            << Narrow(folderOnly);
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NAME) << Narrow(folderOnly);
    }
    // Not even the type's folder exists: the name is checked before anything touches the disk, and
    // no broadcast goes out for a refused save.
    EXPECT_FALSE(fs::exists(Folder(0)));
    EXPECT_TRUE(m_ui->All().empty());
}

TEST_F(AccountCli, LoadEnumeratesFoldersAndFilesOnce) {
    AccountTemplateDataSkill skill = SkillTemplate(0);
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountTemplateSkillEncode(skill, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    const std::string text = Narrow(code);
    // Three templates at three depths: Top in the root, Inner in A and Deep in A\B. The fifth file
    // belongs to the other type and must stay unknown while only type 0 is loaded.
    PutFile(0, "Top.txt", text);
    PutFile(0, "A/Inner.txt", text + "\r\n");
    PutFile(0, "A/B/Deep.txt", text);
    PutFile(0, "notes.md", text);  // not a template file
    PutFile(1, "Gear.txt", "PkJA");

    AccountCliTemplateLoad(0);
    EXPECT_TRUE(AccountCliTemplateIsReady(0));
    EXPECT_FALSE(AccountCliTemplateIsReady(1));
    EXPECT_EQ(Seen(ACCOUNT_UI_TEMPLATES_LOADED), std::vector<uint32_t>{0});
    // A scan announces itself once for the whole type and does not send an added message for each
    // file, so a listener has to enumerate when the loaded message arrives.
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_TEMPLATE_ADDED), 0u);
    // A path lists only the templates directly in that folder: the empty path is the root, and
    // "A\" gives Inner but not Deep. Other paths end with a backslash, and letter case does not
    // matter.
    EXPECT_EQ(Names(0, u""), (std::set<std::string>{"Top"}));
    EXPECT_EQ(Names(0, u"A\\"), (std::set<std::string>{"Inner"}));
    EXPECT_EQ(Names(0, u"a\\b\\"), (std::set<std::string>{"Deep"}));
    EXPECT_TRUE(Names(0, u"B\\").empty()) << "a folder path matches from the start of the name";
    std::set<std::string> dirs;
    uint32_t dir = 0;
    // Folders are enumerated like templates, one level at a time and starting from 0. The id is
    // back at 0 when the loop ends, so the next loop can use it as it is.
    while (AccountCliTemplateDirEnum(0, u"", &dir))
        dirs.insert(Narrow(AccountCliTemplateDirGetPath(dir)));
    EXPECT_EQ(dirs, (std::set<std::string>{"A"}));
    while (AccountCliTemplateDirEnum(0, u"A\\", &dir))
        dirs.insert(Narrow(AccountCliTemplateDirGetPath(dir)));
    // The set still holds the root's folder from the first loop; the second loop added only A\B,
    // given by its full path.
    EXPECT_EQ(dirs, (std::set<std::string>{"A", "A\\B"}));

    // Every file reads to the same template; trailing line ends are harmless.
    for (uint32_t id : Enum(0, u"A\\")) {
        AccountTemplateDataSkill back;
        uint32_t error = 99;
        EXPECT_TRUE(AccountCliTemplateSkillGet(id, &back, &error));
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
        // Compares the whole record, so Inner.txt with its line end must read the same as Deep.txt
        // without one.
        EXPECT_EQ(memcmp(&back, &skill, sizeof(skill)), 0);
        EXPECT_EQ(AccountCliTemplateGetType(id), 0u);
        EXPECT_EQ(AccountCliTemplateGetStore(id), ACCOUNT_TEMPLATE_STORE_LOCAL);
    }

    // A second load does not scan: a new file stays unseen until an unload.
    PutFile(0, "Later.txt", text);
    const std::vector<uint32_t> before = Enum(0, u"");
    AccountCliTemplateLoad(0);
    EXPECT_EQ(Enum(0, u""), before);
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_TEMPLATES_LOADED), 1u);
    m_ui->Clear();
    AccountCliTemplateUnload(0);
    EXPECT_FALSE(AccountCliTemplateIsReady(0));
    // Top, Inner and Deep. Later.txt was on disk by then but had no record, so nothing is sent for
    // it.
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_TEMPLATE_REMOVED), 3u);
    EXPECT_TRUE(Enum(0, u"").empty());
    AccountCliTemplateLoad(0);
    // Once unloaded, the type is scanned afresh, and the file that was skipped before now turns
    // up.
    EXPECT_EQ(Names(0, u""), (std::set<std::string>{"Top", "Later"}));

    AccountCliTemplateLoad(1);
    const std::vector<uint32_t> gear = Enum(1, u"");
    ASSERT_EQ(gear.size(), 1u);
    AccountTemplateDataEquip equip;
    uint32_t error = 99;
    EXPECT_TRUE(AccountCliTemplateEquipGet(gear[0], &equip, &error));
    // The short code is a valid equipment template with no items, so reading it succeeds and gives
    // a count of 0.
    EXPECT_EQ(equip.itemCount, 0u);
}

TEST_F(AccountCli, CaseBlindRecordsAndSubFolders) {
    // Two files on a disk that tells case apart, but the store keeps one record for both.
    PutFile(0, "Same.txt", "OQAAAAAAAAAAAAAA");
    PutFile(0, "SAME.txt", "OQAAAAAAAAAAAAAA");
    AccountCliTemplateLoad(0);
    const std::vector<uint32_t> ids = Enum(0, u"");
    ASSERT_EQ(ids.size(), 1u) << "names that differ in case are one template";
    // A save under a case variant updates that record, keeps its id and
    // writes its own file.
    AccountTemplateDataSkill data = SkillTemplate(PlayerSkillOf(1, true));
    uint32_t error = 99;
    ASSERT_TRUE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"same", &data, &error));
    // The changed message carries the id from the scan, so an id held by the user interface stays
    // good over the save.
    EXPECT_EQ(Seen(ACCOUNT_UI_TEMPLATE_CHANGED), ids);
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_TEMPLATE_ADDED), 0u);
    // The data went to the file the record already stands for, so no third spelling appears on
    // disk.
    EXPECT_FALSE(fs::exists(Folder(0) / "same.txt"));

    // A name with a folder saves into it, creating it.
    m_ui->Clear();
    ASSERT_TRUE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Builds\\Runner", &data, &error));
    EXPECT_TRUE(fs::is_regular_file(Folder(0) / "Builds" / "Runner.txt"));
    const std::vector<uint32_t> added = Seen(ACCOUNT_UI_TEMPLATE_ADDED);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(Narrow(AccountCliTemplateGetName(added[0])), "Runner");
    EXPECT_EQ(Enum(0, u"Builds\\"), added);
    // Runner is listed under its folder only; the root still has just the one template.
    EXPECT_EQ(Enum(0, u""), ids);
    // The file holds the code alone: no terminator, no line end.
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountTemplateSkillEncode(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    EXPECT_EQ(ReadFile(0, "Builds/Runner.txt"), Narrow(code));
}

TEST_F(AccountCli, SaveOverwriteRenameAndDelete) {
    // Nothing is on disk yet, so each added message seen below comes from a save or a rename.
    AccountCliTemplateLoad(0);
    const AccountTemplateDataSkill first = SkillTemplate(0);
    uint32_t error = 99;
    ASSERT_TRUE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Mine", &first, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    const std::vector<uint32_t> added = Seen(ACCOUNT_UI_TEMPLATE_ADDED);
    ASSERT_EQ(added.size(), 1u);
    const uint32_t id = added[0];
    // Overwriting keeps the id and says 0x10000005.
    AccountTemplateDataSkill second = SkillTemplate(PlayerSkillOf(1, true));
    ASSERT_TRUE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Mine", &second, &error));
    EXPECT_EQ(Seen(ACCOUNT_UI_TEMPLATE_CHANGED), std::vector<uint32_t>{id});
    // Still the one from the first save: overwriting changes a record and does not add another.
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_TEMPLATE_ADDED), 1u);
    AccountTemplateDataSkill back;
    ASSERT_TRUE(AccountCliTemplateSkillGet(id, &back, &error));
    // The read gives the second template's skill, so an overwrite must also replace the data the
    // store keeps for the record.
    EXPECT_EQ(back.skill[0], second.skill[0]);

    // Renaming onto an existing file fails with error 2; both stay.
    ASSERT_TRUE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Other", &first, &error));
    m_ui->Clear();
    AccountCliTemplateRename(id, u"Other", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_TRUE(m_ui->All().empty());
    EXPECT_TRUE(fs::exists(Folder(0) / "Mine.txt"));
    AccountCliTemplateRename(id, u"MINE", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE) << "its own name in other letters is taken";
    EXPECT_TRUE(fs::exists(Folder(0) / "Mine.txt"));

    // A successful rename: a new record (0x10000002), the old one gone
    // (0x10000003), the data moved.
    AccountCliTemplateRename(id, u"Renamed", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    const std::vector<uint32_t> renamed = Seen(ACCOUNT_UI_TEMPLATE_ADDED);
    ASSERT_EQ(renamed.size(), 1u);
    // The old id is dead after a rename. Whoever holds it has to take the new one from the added
    // message, as this test does.
    EXPECT_EQ(Seen(ACCOUNT_UI_TEMPLATE_REMOVED), std::vector<uint32_t>{id});
    EXPECT_FALSE(fs::exists(Folder(0) / "Mine.txt"));
    AccountTemplateDataSkill moved;
    ASSERT_TRUE(AccountCliTemplateSkillGet(renamed[0], &moved, &error));
    // The new record must hold what was saved last, not the first version of the template.
    EXPECT_EQ(memcmp(&moved, &second, sizeof(second)), 0);

    // Delete: the file and the record go.
    m_ui->Clear();
    EXPECT_TRUE(AccountCliTemplateDelete(renamed[0], &error));
    EXPECT_EQ(Seen(ACCOUNT_UI_TEMPLATE_REMOVED), std::vector<uint32_t>{renamed[0]});
    EXPECT_FALSE(fs::exists(Folder(0) / "Renamed.txt"));
    EXPECT_EQ(Names(0, u""), (std::set<std::string>{"Other"}));
}

// The file layer writes behind the caller: a save hands its file over and
// returns, never sleeping on the game's thread; a delete right after it
// still finds the file let go and removes it.
std::atomic<uint32_t> s_sleeps{0};
// The real sleep, which CountingSleep calls without a check, so it has to be stored before the
// hook goes in.
void (*s_sleep)(uint32_t) = nullptr;
// Counts the call and then really sleeps, so code that waits on the file layer behaves as before.
// The counter is atomic so that calls from other threads are counted correctly too.
void CountingSleep(uint32_t ms) {
    ++s_sleeps;
    s_sleep(ms);
}

TEST_F(AccountCli, ASaveDoesNotSleepAndADeleteRightAfterItSucceeds) {
    AccountCliTemplateLoad(0);
    AccountCliTemplateLoad(1);
    IoApi* api = IoApiGet();
    // The order matters: keep the real function, zero the count, and only then install the hook.
    s_sleep = api->sleep;
    s_sleeps = 0;
    api->sleep = CountingSleep;
    const AccountTemplateDataSkill skill = SkillTemplate(PlayerSkillOf(1, true));
    AccountTemplateDataEquip gear = {};
    gear.itemCount = 1;
    gear.item[0] = {2, 77, 1, {5, 0, 0}, 3};
    uint32_t error = 99;
    // Sixteen saves, QuickA to QuickP, with even rounds saving a skill template and odd ones an
    // equipment template, so both ways of saving are covered.
    for (int i = 0; i < 16; ++i) {
        const std::u16string name = u"Quick" + std::u16string(1, (char16_t)(u'A' + i));
        EXPECT_TRUE(i % 2 ? AccountCliTemplateEquipSave(ACCOUNT_TEMPLATE_STORE_LOCAL, name.c_str(), &gear, &error)
                          : AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, name.c_str(), &skill, &error));
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    }
    // Count and hook are settled before any check or delete: a delete may have to wait for a file
    // to be let go, and such a sleep must not be charged to the saves. It also keeps a failing
    // assertion from leaving the hook in place.
    const uint32_t sleeps = s_sleeps;
    api->sleep = s_sleep;
    EXPECT_EQ(sleeps, 0u);
    const std::vector<uint32_t> added = Seen(ACCOUNT_UI_TEMPLATE_ADDED);
    ASSERT_EQ(added.size(), 16u);
    for (uint32_t id : added) {
        // Type and name are read before the delete, because the record that answers for them is
        // gone afterwards.
        const uint32_t type = AccountCliTemplateGetType(id);
        const std::string file = Narrow(AccountCliTemplateGetName(id)) + ".txt";
        EXPECT_TRUE(AccountCliTemplateDelete(id, &error)) << file;
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
        EXPECT_FALSE(fs::exists(Folder(type) / file)) << file;
    }
    // One removal for each save, in the order of the deletes.
    EXPECT_EQ(Seen(ACCOUNT_UI_TEMPLATE_REMOVED), added);
}

TEST_F(AccountCli, RenamingANeverReadTemplateReadsItFirst) {
    AccountTemplateDataEquip gear = {};
    gear.itemCount = 1;
    gear.item[0] = {2, 77, 1, {5, 0, 0}, 3};
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountTemplateEquipEncode(gear, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    PutFile(1, "Old.txt", Narrow(code));
    PutFile(1, "Broken.txt", "Pk");  // too short to hold the fields
    AccountCliTemplateLoad(1);
    uint32_t oldId = 0, brokenId = 0;
    // The conditional chooses which variable receives the id: the template named Old sets oldId,
    // and any other sets brokenId.
    for (uint32_t id : Enum(1, u""))
        (Narrow(AccountCliTemplateGetName(id)) == "Old" ? oldId : brokenId) = id;
    ASSERT_TRUE(oldId && brokenId);

    uint32_t error = 99;
    // The scan has recorded the name only, and nothing has asked for the data yet, so the rename
    // must load the file before it can write the new one.
    AccountCliTemplateRename(oldId, u"New", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(ReadFile(1, "New.txt"), Narrow(code)) << "the file's data, not an empty cache, is written";
    EXPECT_FALSE(fs::exists(Folder(1) / "Old.txt"));

    // A template that does not decode is not renamed: error 0, its file
    // stays, nothing is written.
    m_ui->Clear();
    AccountCliTemplateRename(brokenId, u"Fixed", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
    EXPECT_TRUE(fs::exists(Folder(1) / "Broken.txt"));
    EXPECT_FALSE(fs::exists(Folder(1) / "Fixed.txt"));
    EXPECT_TRUE(m_ui->All().empty());
    AccountTemplateDataEquip out;
    // Filled with a pattern, so the item count of 0 below proves that a failed read clears the
    // caller's record and does not just leave it alone.
    memset(&out, 0x77, sizeof(out));
    EXPECT_FALSE(AccountCliTemplateEquipGet(brokenId, &out, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
    EXPECT_EQ(out.itemCount, 0u);
}

TEST_F(AccountCli, FileFaultsGiveErrorTwo) {
    AccountCliTemplateLoad(0);
    const AccountTemplateDataSkill data = SkillTemplate(0);
    uint32_t error = 99;
    ASSERT_TRUE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Gone", &data, &error));
    // Throws when no added message came, which fails the test instead of reading past the end of
    // an empty vector.
    const uint32_t id = Seen(ACCOUNT_UI_TEMPLATE_ADDED).at(0);
    fs::remove(Folder(0) / "Gone.txt");
    // The cache answers a read; a rename needs no file; a delete does.
    m_ui->Clear();
    EXPECT_FALSE(AccountCliTemplateDelete(id, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    // A delete that fails says nothing to the user interface, so no listener drops a template on a
    // failed call.
    EXPECT_TRUE(m_ui->All().empty());
    // A folder where the file should go.
    fs::create_directories(Folder(0) / "Blocked.txt");
    // The path is taken by a folder, so it cannot be opened as a file.
    EXPECT_FALSE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Blocked", &data, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    // A file where a folder should go.
    std::ofstream(Folder(0) / "Plain") << "x";
    // Plain is an ordinary file, so the folder needed for Leaf cannot be created.
    EXPECT_FALSE(AccountCliTemplateSkillSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Plain\\Leaf", &data, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    // A template whose file vanished before it was read.
    PutFile(0, "Vanishing.txt", "OQAAAAAAAAAAAAAA");
    // A load does nothing while the type is ready, so the unload is what makes the store scan
    // again. The new records know their files by name but have read none of them.
    AccountCliTemplateUnload(0);
    AccountCliTemplateLoad(0);
    uint32_t vanishing = 0;
    for (uint32_t t : Enum(0, u"")) {
        if (Narrow(AccountCliTemplateGetName(t)) == "Vanishing")
            vanishing = t;
    }
    ASSERT_NE(vanishing, 0u);
    fs::remove(Folder(0) / "Vanishing.txt");
    AccountTemplateDataSkill out;
    EXPECT_FALSE(AccountCliTemplateSkillGet(vanishing, &out, &error));
    // A file that is missing gives error 2, while one that is there but does not decode gives
    // error 0; callers can tell the two apart.
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    // The rename has to read the file first, so it fails with the same error and writes nothing
    // under the new name.
    AccountCliTemplateRename(vanishing, u"Elsewhere", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_FALSE(fs::exists(Folder(0) / "Elsewhere.txt"));
}

TEST_F(AccountCli, SkillFilesAreCheckedAgainstTheTables) {
    const uint32_t player = PlayerSkillOf(1, true);
    // A skill of the same profession but without the player flag, so only that flag differs
    // between the two files.
    const uint32_t server = PlayerSkillOf(1, false);
    ASSERT_TRUE(player && server);
    // A file naming a skill that is no player skill does not decode: the
    // code's validation refuses it before the store could empty the slot.
    AccountTemplateDataSkill data = SkillTemplate(player);
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountTemplateSkillEncode(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    PutFile(0, "Good.txt", Narrow(code));
    data.skill[0] = server;
    // Encoding does not check the skill: it writes a code that decoding then refuses, which is how
    // a bad file is made here.
    AccountTemplateSkillEncode(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    PutFile(0, "Server.txt", Narrow(code));
    AccountCliTemplateLoad(0);
    for (uint32_t id : Enum(0, u"")) {
        AccountTemplateDataSkill out;
        uint32_t error = 99;
        const bool good = Narrow(AccountCliTemplateGetName(id)) == "Good";
        EXPECT_EQ(AccountCliTemplateSkillGet(id, &out, &error), good);
        EXPECT_EQ(error, good ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_INVALID);
        // A refused file must also leave the caller's record empty, so the skill reads 0 and not
        // the one the file names.
        EXPECT_EQ(out.skill[0], good ? player : 0u);
    }
    // A long file: the code at its start counts, whatever follows.
    PutFile(0, "Long.txt", std::string("OQAAAAAAAAAAAAAA") + std::string(100000, 'A'));
    AccountCliTemplateUnload(0);
    AccountCliTemplateLoad(0);
    uint32_t found = 0;
    for (uint32_t id : Enum(0, u"")) {
        AccountTemplateDataSkill out;
        uint32_t error = 99;
        if (Narrow(AccountCliTemplateGetName(id)) == "Long") {
            EXPECT_TRUE(AccountCliTemplateSkillGet(id, &out, &error));
            EXPECT_EQ(out.profPrimary, 1u);
            ++found;
        }
    }
    // Without this count the test would pass even if the scan had missed the file, as the checks
    // in the loop would never run.
    EXPECT_EQ(found, 1u);
    // The type is told from the text alone, with no file or record involved. The last case, a
    // single character, is too short to be either kind.
    EXPECT_EQ(AccountCliTemplateGetCodeType(u"PkJA"), ACCOUNT_TEMPLATE_CODE_EQUIP);
    EXPECT_EQ(AccountCliTemplateGetCodeType(u"OQAAAAAAAAAAAAAA"), ACCOUNT_TEMPLATE_CODE_SKILL);
    EXPECT_EQ(AccountCliTemplateGetCodeType(u"P"), ACCOUNT_TEMPLATE_CODE_INVALID);
}

TEST_F(AccountCli, ContextDestructionForgetsEveryTemplate) {
    PutFile(0, "One.txt", "OQAAAAAAAAAAAAAA");
    PutFile(1, "Two.txt", "PkJA");
    AccountCliTemplateLoad(0);
    AccountCliTemplateLoad(1);
    m_ui->Clear();
    AccountCliContext* context = AccountCliGetContext();
    AccountCliContextDestroy(context);
    // A new context goes in at once, because the calls below need one and TearDown destroys
    // whatever the slot holds.
    PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
    // One template of each type was loaded, and destroying the context announces both as removed,
    // as an unload would.
    EXPECT_EQ(m_ui->Count(ACCOUNT_UI_TEMPLATE_REMOVED), 2u);
    EXPECT_FALSE(AccountCliTemplateIsReady(0));
    EXPECT_TRUE(fs::exists(Folder(0) / "One.txt")) << "the files stay";
}

// Runs without the fixture, so there is no temporary home; each call is expected to stop at its
// argument check. EXPECT_DEATH runs its statement in a child process, so the context here outlives
// every case, and the second argument is matched against what the dying child prints.
TEST(AccountCliDeathTest, MisuseIsFatal) {
    PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
    uint32_t error;
    uint32_t id = 0;
    // The types are 0 and 1, so 2 is the first value out of range.
    EXPECT_DEATH(AccountCliTemplateLoad(2), "type < ACCOUNT_TEMPLATE_TYPES");
    EXPECT_DEATH(AccountCliTemplateGetName(5), "m_templateIdManager.Validate");
    // A null path is misuse, unlike the empty path, which means the root folder.
    EXPECT_DEATH(AccountCliTemplateEnum(0, nullptr, &id), "filterPath");
    EXPECT_DEATH(AccountCliTemplateDelete(1, nullptr), "error");
    AccountTemplateDataSkill data = SkillTemplate(0);
    // Store 0 is the only one, so 1 is already out of range; the other arguments are valid, which
    // leaves the store as the cause.
    EXPECT_DEATH(AccountCliTemplateSkillSave(1, u"x", &data, &error), "store < ACCOUNT_TEMPLATE_STORES");
    AccountCliContextDestroy(static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT)));
    PropSet(PROP_SLOT_ACCOUNT, nullptr);
}

}  // namespace
