// The gadget and item views' tests: their models written with the world's
// model writers into the archive under file ids, gadget and item records
// the tests set, agents of any definition made by the server's messages,
// and the frame.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agentview/avcharview.h"
#include "agentview/avfacade.h"
#include "agentview/avgadget.h"
#include "agentview/avitem.h"
#include "agentview/avmanager.h"
#include "agentview/avproj.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestdevice.h"
#include "agentview/tests/avtestscript.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/model.h"
#include "engine/sound/fake/sndfake.h"

// Generates model files on disk once per suite, then before each test copies them into the
// in-memory archive, opens a walkable world and points the gadget, item and character views at
// test-owned data. A test fills the record maps, creates agents through server messages and calls
// Frame to move time on and draw. It can then check the number of models drawn, the sounds started
// or the view found for an agent.
constexpr uint32_t kGadgetModel = 70001;  // open and launch with execute points, the launch point
constexpr uint32_t kBareModel = 70002;    // a sequence 0 alone, no execute point
constexpr uint32_t kItemModel = 70003;
constexpr uint32_t kCharModel = 70004;
// The scripts take durations in units of 100000 to the second, so 0.8 s is written as 80000, 0.6 s
// as 60000 and 0.5 s as 50000. At Frame's default of 100 ms the drop sequence lasts five frames.
constexpr float kOpenSeconds = 0.8f, kLaunchSeconds = 0.6f, kDropSeconds = 0.5f;

// The world's definitions of agents.
constexpr uint32_t kDefChar = 1, kDefGadget = 2, kDefItem = 4;

// The source callbacks capture nothing and search these maps on each call, so an entry changed in
// mid-test shows at the next lookup.
inline std::map<uint32_t, GadgetViewRecord> s_gadgetRecords;
inline std::map<uint32_t, ItemViewRecord> s_itemRecords;
// Party id to colour and guild data. Only the guild pointer is kept, so the array behind it must
// outlive the lookups.
inline std::map<uint32_t, std::pair<uint32_t, const uint32_t*>> s_parties;

// GoogleTest builds a new fixture object for each test, but the folder and the maps outlive it.
// SetUp therefore resets the maps and refills the archive, which the base class opens anew each
// time.
class AvObjectsTest : public AvDeviceTest {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running side by side out of each other's files.
        s_folder = testing::TempDir() + "avobjects-" + std::to_string(getpid());
        char seq[256];
        std::string gadget = AvTestScript("avgadgetmodel.py", s_folder + "/gadget.mdl");
        std::snprintf(seq, sizeof seq, " %x:%u:h %x:100000 %x:%u:h attach:884e:50", GADGET_SEQ_OPEN,
                      (uint32_t)(kOpenSeconds * 100000), GADGET_SEQ_IDLE, GADGET_SEQ_LAUNCH,
                      (uint32_t)(kLaunchSeconds * 100000));
        gadget += seq;
        const std::string bare = AvTestScript("avgadgetmodel.py", s_folder + "/bare.mdl") + " 0:100000";
        std::snprintf(seq, sizeof seq, " 0:%u attach:8ebf:30", (uint32_t)(kDropSeconds * 100000));
        const std::string drop = AvTestScript("avgadgetmodel.py", s_folder + "/drop.mdl") + seq;
        const std::string item = AvTestScript("avgadgetmodel.py", s_folder + "/item.mdl") + " 303e5306:100000";
        // A script that exits with anything but 0 ends the set-up here, with its command line in
        // the failure message.
        for (const std::string& command : {gadget, bare, drop, item})
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    void SetUp() override {
        AvDeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only; without this check
        // the code below would go on without an archive or device.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        // AvTestOpenWorld registers a factory for definition 1 alone; the gadget and item
        // definitions need theirs before Agent creates any.
        AgentSetDefFactory(kDefGadget, AvTestFactory);
        AgentSetDefFactory(kDefItem, AvTestFactory);
        // The glow and the character reuse item.mdl under ids of their own, so the tests can tell
        // them apart by file id without another script run.
        for (auto [id, file] : {std::pair<uint32_t, const char*>{kGadgetModel, "gadget.mdl"},
                                {kBareModel, "bare.mdl"},
                                {ITEM_DROP_FILE, "drop.mdl"},
                                {kItemModel, "item.mdl"},
                                {ITEM_GLOW_FILE, "item.mdl"},
                                {kCharModel, "item.mdl"}})
            Put(id, file);
        // Records 1 and 3 share a model and differ only in the second value, 0x2 against 0.
        s_gadgetRecords = {{1, {kGadgetModel, 0x2, 100}}, {2, {kBareModel, 0x4, 150}}, {3, {kGadgetModel, 0, 100}}};
        s_itemRecords.clear();
        s_parties.clear();
        GadgetViewSource gadgets{};
        gadgets.record = [](uint32_t id, GadgetViewRecord* out) {
            // An unknown id returns false and leaves the output untouched.
            auto it = s_gadgetRecords.find(id);
            if (it == s_gadgetRecords.end())
                return false;
            *out = it->second;
            return true;
        };
        gadgets.name = [](AgentId) -> const char16_t* { return u"Chest"; };
        gadgets.party = [](uint32_t party, uint32_t* colour, const uint32_t** guild) {
            auto it = s_parties.find(party);
            if (it == s_parties.end())
                return false;
            *colour = it->second.first;
            *guild = it->second.second;
            return true;
        };
        GadgetViewSetSource(gadgets);
        ItemViewSource items{};
        items.record = [](uint32_t id, ItemViewRecord* out) {
            auto it = s_itemRecords.find(id);
            if (it == s_itemRecords.end())
                return false;
            *out = it->second;
            return true;
        };
        ItemViewSetSource(items);
        // Every character gets the same model at scale 1, whatever its agent or other arguments,
        // and no composite.
        CharViewSetModelBuilder([](AgentId, uint32_t, uint32_t, const float position[3], HModel* model,
                                   float* scale) -> HComposite {
            char16_t name[3];
            FileIdToName(kCharModel, name);
            *model = ModelCreate(name, position, 0, nullptr);
            *scale = 1;
            return nullptr;
        });
        AvStartup();
        // An agent at Agent's default (1000, 1000) and z 0 lies about 11 degrees off the line from
        // eye to target.
        const float eye[3] = {1000, 1000, -500}, target[3] = {1000, 1100, 0};
        AvSetCamera(eye, target);
        SndFakePlaysReset();
    }
    void TearDown() override {
        // The views go first, while the agents, sources, map and device they were set up with
        // still exist; the base class closes the device and archive last.
        AvShutdown();
        AgentRemoveAll(1);
        GadgetViewSetSource({});
        ItemViewSetSource({});
        CharViewSetModelBuilder(nullptr);
        MapUnload();
        PathTestMapReset();
        ModelShutdown();
        AvDeviceTest::TearDown();
    }

    // A model file into the archive's full stream, where a model is read
    // from.
    static void Put(uint32_t fileId, const char* file) {
        std::ifstream in(s_folder + "/" + file, std::ios::binary);
        // A file that is missing or cannot be opened also reads as empty, so the next check
        // catches both cases.
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty()) << file;
        int error = 0;
        HFile f = FileOpenArchive(nullptr, fileId, 2, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(f);
        FileWrite(f, bytes.data(), (uint32_t)bytes.size());
        HandleClose(f);
    }
    // The server's creation of an agent of the definition at (x, y).
    static void Agent(AgentId agent, uint32_t definition, float x = 1000, float y = 1000) {
        // The record is dispatched as raw bytes, so the order of these values and the choice of U
        // or F for each must match message 32.
        AvTestRecord r(32);
        r.U(agent).U(7).U(definition).U(AGENT_FLAG_SOLID).F(x).F(y).U(0).F(1).F(0).U(1).F(100).F(1);
        r.F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
        r.F(HUGE_VALF).F(HUGE_VALF).U(0).U(0).F(HUGE_VALF).F(HUGE_VALF).U(0);
        r.Send();
    }
    // Server time and a step of the same length, then the draw; the models
    // drawn.
    uint32_t Frame(uint32_t ms = 100) {
        // The message takes milliseconds and the views take seconds: 100 here becomes 0.1 in the
        // step and the draw.
        AvTestRecord(30).U(ms).Send();
        AvStep(ms / 1000.0f);
        std::vector<HGrModel> draw;
        AvRender(ms / 1000.0f, &draw, nullptr, nullptr);
        // The handles AvRender hands back are the caller's to close; the vector keeps its length,
        // so the count returned below still holds.
        for (HGrModel h : draw)
            HandleClose(h);
        // Flushing before the clear keeps this frame's commands from reaching the recorder later
        // and piling up over a long test.
        GrDeviceFlushCommands(m_device);
        m_rec.Clear();
        return (uint32_t)draw.size();
    }
    static std::u16string FileName(uint32_t fileId) {
        char16_t name[3];
        FileIdToName(fileId, name);
        return std::u16string(name);
    }
    // 3D sounds started since the last look, by file id.
    static uint32_t Heard(uint32_t fileId) {
        uint32_t n = 0;
        // Each matching play adds one, so a sound started twice counts as two; plays of other
        // kinds are passed over.
        for (const SndFakePlay& p : SndFakePlays())
            n += p.kind == SndFakePlay::PLAY_3D && p.path == FileName(fileId);
        return n;
    }
    static AvGadgetView* Gadget(AgentId agent) { return static_cast<AvGadgetView*>(ManagerFindGadgetView(agent)); }
    static AvItemView* Item(AgentId agent) { return static_cast<AvItemView*>(ManagerFindItemView(agent)); }

    static inline std::string s_folder;
};
