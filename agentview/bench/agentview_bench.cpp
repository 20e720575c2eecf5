// 100 characters walking back and forth: one frame of the agent view
// (AvStep and AvRender: agents, the views' movement animation, sequences,
// triggers, shadows and the draw list) beside the same 100 models animated
// and queued for drawing directly with ModelAnimate, as a program without
// the views would do. Then 200 characters with effects: each with an aura
// linked to its model and a ghost following it, beside the same character,
// aura and ghost models animated directly.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "agentview/avcharanim.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharview.h"
#include "agentview/avfacade.h"
#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/tests/avtestagents.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/model.h"
#include "tests/bench/benchpair.h"
#include "tests/support/testarchive.h"

namespace {

constexpr uint32_t CHARACTERS = 100;
constexpr uint32_t FRAME_MS = 16;

void Quiet(int, const char16_t*) {}

// Set by World's constructor. Build has a fixed signature and reads the model's path from here, so
// a World must exist before a character is created.
std::string s_model, s_effect;

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Stands in for the composed character: it loads the one walker file at the given position, sets
// scale 1 and hands back no composite.
HComposite Build(AgentId, uint32_t, uint32_t, const float position[3], HModel* model, float* scale) {
    *model = ModelCreate(std::u16string(s_model.begin(), s_model.end()).c_str(), position, 0, nullptr);
    *scale = 1;
    return nullptr;
}

// The archive, map, agents and a recording device, for one benchmark.
struct World {
    // The order matters: the files are generated first, the archive calls are installed before the
    // archive opens, and the map and its path ground are there before agents get their world size
    // and factory. A failed step in generating the files aborts, since the timings would mean
    // nothing without the models.
    World() {
        LogSinkInstall(Quiet);
        // The process id in the name keeps two runs at the same time from sharing a folder.
        const std::string folder = "/tmp/agentview_bench-" + std::to_string(getpid());
        s_model = folder + "/walker.mdl";
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                              "/agentview/tests/avcharviewmodel.py' '" + TQ_SOURCE_DIR + "' '" + s_model + "'";
        char arg[64];
        // Each row adds one argument: its first hash is joined with the letter of stance 0 into a
        // sequence key and printed in hex. The generated model then has sequences under the keys
        // of these rows; row 17 is the one counted as walking at the end of the frame benchmark.
        for (uint32_t a : {2u, 17u, 18u}) {
            std::snprintf(arg, sizeof arg, " %x:100000:f",
                          AvSeqKey(AvCharAnimGetRow(a).hash[0], AvSeqStanceLetter(0)));
            command += arg;
        }
        // Where the effects' links hang.
        command += " attach:8ebf";
        if (std::system(command.c_str()) != 0)
            std::abort();
        // The effect model: one looping sequence.
        s_effect = folder + "/effect.mdl";
        command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/agentview/tests/avcharviewmodel.py' '" +
                  TQ_SOURCE_DIR + "' '" + s_effect + "' 1:50000";
        if (std::system(command.c_str()) != 0)
            std::abort();
        // The pointer is to a member of this World, so the destructor has to take it back before
        // the member goes.
        FileSetArchiveApi(&api);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        GrTransformStacksInit();
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        // The mode is set by calling the device's own upcall by id, as the recording back end is
        // driven by hand here.
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        MapLoad(u"(null)", nullptr, nullptr);
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
        PathTestMapInstall();
        const float rect[4] = {0, 0, 16384, 16384};
        AgentSetWorldDims(rect);
        AgentSetDefFactory(1, AvTestFactory);
        folderName = folder;
    }
    // The effect model in the archive under the aura's file id.
    uint32_t PutAura() const {
        uint32_t file = 0;
        // The id comes from the effects module, so the model is stored under the same id that the
        // aura link is later given.
        if (!AvFxAuraFile(0, &file))
            std::abort();
        std::ifstream in(s_effect, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Stream 2 holds the expanded model, as it is once loaded.
        int error = 0;
        HFile f = FileOpenArchive(archive, file, 2, FILE_OPEN_WRITE, &error);
        // An unreadable file gives an empty vector rather than an error, so that is checked along
        // with the handle.
        if (!f || bytes.empty())
            std::abort();
        FileWrite(f, bytes.data(), (uint32_t)bytes.size());
        HandleClose(f);
        return file;
    }
    // Undoes the constructor while the members still exist. The context is detached before it is
    // destroyed, the models go before the device, and the archive closes before its calls are
    // removed.
    ~World() {
        MapUnload();
        PathTestMapReset();
        PropContextSet(nullptr);
        PropContextDestroy(context);
        ModelShutdown();
        HandleClose(device);
        HandleClose(archive);
        FileSetArchiveApi(nullptr);
        std::filesystem::remove_all(folderName);
    }
    RecBackend rec;
    const FileArchiveApi api = TestArchiveApi();
    HArchive archive = nullptr;
    HGrDevice device = nullptr;
    PropContext* context = nullptr;
    std::string folderName;
};



// Characters on a 10 x 10 grid 150 units apart, each walking north and back.
float StartX(uint32_t i) {
    // Character 37 has column 7 and row 3, so it starts at x = 300 + 1050 = 1350 and y = 300 + 450
    // = 750.
    return 300 + 150.0f * (i % 10);
}
float StartY(uint32_t i) {
    // The integer division is meant: it gives the row, the same for ten characters in turn.
    return 300 + 150.0f * (i / 10);
}

// Sends new orders at frames 0, 120, 240 and so on, which is every 1.92 seconds at 16 ms a frame.
// Frame 0 sends all characters 400 units north, frame 120 back to their start, frame 240 north
// again; the other frames return at once.
void Walk(uint32_t frame) {
    if (frame % 120)
        return;
    const float dy = (frame / 120) % 2 ? 0 : 400;
    for (uint32_t i = 0; i < CHARACTERS; ++i) {
        AvTestRecord r(41);
        // Agent ids start at 1, one above the index, as in the calls that create the agents.
        r.U(i + 1).F(StartX(i)).F(StartY(i) + dy).U(0).U(0);
        r.Send();
    }
}

// The library may call this several times with different iteration counts. Each call builds its
// own World and views and starts again at frame 0; only the loop over state is timed.
void BM_AgentViewFrame(benchmark::State& state) {
    World w;
    // Has to come before AvCharCreate, so that the characters' views get their models from Build.
    CharViewSetModelBuilder(Build);
    ShadowSetQuality(0);
    AvStartup();
    const float eye[3] = {1000, -200, -1200}, target[3] = {1000, 1000, 0};
    AvSetCamera(eye, target);
    for (uint32_t i = 0; i < CHARACTERS; ++i) {
        AvTestCreateAgent(i + 1, StartX(i), StartY(i));
        AvCharCreate(i + 1, 5);
    }
    std::vector<HGrModel> draw;
    uint32_t frame = 0;
    for (auto _ : state) {
        Walk(frame++);
        AvTestRecord r(30);
        // The record takes the frame's length in milliseconds, 16, while AvStep and AvRender take
        // the same length in seconds, 0.016.
        r.U(FRAME_MS).Send();
        AvStep(FRAME_MS / 1000.0f);
        AvRender(FRAME_MS / 1000.0f, &draw, nullptr, nullptr);
        benchmark::DoNotOptimize(draw.data());
        state.counters["models"] = (double)draw.size();
        // AvRender's list holds references of its own, so each is closed before the list is
        // cleared. This is part of the timed frame.
        for (HGrModel h : draw)
            HandleClose(h);
        draw.clear();
        // Without this the recorded commands could pile up from one iteration to the next.
        w.rec.Clear();
    }
    // Counts the views left in animation 17 after the last frame, as a check that the timed frames
    // had walking characters in them. It has to be read before AvShutdown takes the views away.
    uint32_t walking = 0;
    for (uint32_t i = 0; i < CHARACTERS; ++i)
        walking += static_cast<AvCharView*>(ManagerFindCharView(i + 1))->m_animation == 17;
    state.counters["walking"] = walking;
    // Views and agents go, and the builder is reset, while w still holds the map, device and
    // archive they were made with.
    AvShutdown();
    AgentRemoveAll(1);
    CharViewSetModelBuilder(nullptr);
}
BENCHMARK(BM_AgentViewFrame)->Unit(benchmark::kMicrosecond);

void BM_ModelAnimateAlone(benchmark::State& state) {
    World w;
    std::vector<HModel> models;
    for (uint32_t i = 0; i < CHARACTERS; ++i) {
        const float at[3] = {StartX(i), StartY(i), 0};
        HModel m = ModelCreate(std::u16string(s_model.begin(), s_model.end()).c_str(), at, 0, nullptr);
        // Set once, before the timing: no orders are sent here, so the models play this sequence
        // in place throughout.
        ModelPlaySequence(m, 1, 0);
        models.push_back(m);
    }
    std::vector<HGrModel> draw;
    for (auto _ : state) {
        for (HModel m : models)
            ModelAnimate(m, FRAME_MS / 1000.0f, &draw, 0);
        benchmark::DoNotOptimize(draw.data());
        state.counters["models"] = (double)draw.size();
        // The list is only cleared: the handles that ModelAnimate appends are not closed here,
        // unlike those from AvRender.
        draw.clear();
        w.rec.Clear();
    }
    // The models are closed before w's destructor runs ModelShutdown.
    for (HModel m : models)
        HandleClose(m);
}
BENCHMARK(BM_ModelAnimateAlone)->Unit(benchmark::kMicrosecond);

// The pair is tied together by name, so renaming either function means changing the string too.
BENCH_PAIR("100 walking characters, one frame", "BM_AgentViewFrame", "BM_ModelAnimateAlone");

constexpr uint32_t FX_CHARACTERS = 200;

// 200 characters on a 20 x 10 grid 100 units apart, standing.
float FxX(uint32_t i) {
    // The columns run from x = 300 to 2200, and the rows below from y = 300 to 1200. The camera's
    // target at (1250, 750) is the middle of that grid.
    return 300 + 100.0f * (i % 20);
}
float FxY(uint32_t i) {
    return 300 + 100.0f * (i / 20);
}

void BM_AgentViewEffectsFrame(benchmark::State& state) {
    World w;
    // The file is in the archive before the views start, so it is there whenever a link asks for
    // it.
    const uint32_t auraFile = w.PutAura();
    CharViewSetModelBuilder(Build);
    ShadowSetQuality(0);
    AvStartup();
    const float eye[3] = {1250, -200, -1200}, target[3] = {1250, 750, 0};
    AvSetCamera(eye, target);
    AvCharEffects* fx = AvCharEffectsGet();
    const std::u16string effect = Wide(s_effect);
    for (uint32_t i = 0; i < FX_CHARACTERS; ++i) {
        AvTestCreateAgent(i + 1, FxX(i), FxY(i));
        AvCharCreate(i + 1, 5);
        // Linked whether or not the preloader has the file yet.
        if (!fx->LinkAdd(i + 1, AV_LINK_AURA, 0, auraFile, 1, 0x3))
            std::abort();
        const float at[3] = {FxX(i), FxY(i), 0};
        AvGhost* g = GhostCreate(effect.c_str(), 1, INFINITY, at, GHOST_FLAG_FOLLOW_AGENT);
        if (!g)
            std::abort();
        // The flag given at creation only says that the ghost follows; this call names the agent.
        GhostFollowAgent(g, i + 1);
    }
    std::vector<HGrModel> draw;
    for (auto _ : state) {
        AvTestRecord r(30);
        r.U(FRAME_MS).Send();
        AvStep(FRAME_MS / 1000.0f);
        AvRender(FRAME_MS / 1000.0f, &draw, nullptr, nullptr);
        benchmark::DoNotOptimize(draw.data());
        state.counters["models"] = (double)draw.size();
        for (HGrModel h : draw)
            HandleClose(h);
        draw.clear();
        w.rec.Clear();
    }
    // Read before AvShutdown. With 200 characters these show whether the links and ghosts were
    // still there when the timing ended.
    state.counters["links"] = (double)fx->m_links.size();
    state.counters["ghosts"] = GhostActiveCount();
    AvShutdown();
    AgentRemoveAll(1);
    CharViewSetModelBuilder(nullptr);
}
BENCHMARK(BM_AgentViewEffectsFrame)->Unit(benchmark::kMicrosecond);

// The same models without the views: each character's model with its aura
// linked, and the ghost's model beside it, animated by the model module.
void BM_EffectModelsAlone(benchmark::State& state) {
    World w;
    const uint32_t auraFile = w.PutAura();
    char16_t auraName[3];
    FileIdToName(auraFile, auraName);
    const std::u16string model = Wide(s_model), effect = Wide(s_effect);
    std::vector<HModel> characters, ghosts;
    for (uint32_t i = 0; i < FX_CHARACTERS; ++i) {
        // The aura is created at the origin because the link to the character's attach point
        // places it, while the ghost stands free and needs the character's own position.
        const float at[3] = {FxX(i), FxY(i), 0}, origin[3] = {0, 0, 0};
        HModel m = ModelCreate(model.c_str(), at, 0, nullptr);
        ModelPlaySequence(m, 1, 0);
        HModel aura = ModelCreate(auraName, origin, 2, nullptr);
        ModelSetLayer(aura, 2);
        ModelLink(m, AvFxLinkAttachPoint(AV_LINK_AURA, ModelGetAttachId(aura), 0, nullptr), aura, 2);
        // The local handle is given up once the aura is linked; from here on it is reached through
        // its character, so only characters and ghosts are kept for closing.
        HandleClose(aura);
        HModel g = ModelCreate(effect.c_str(), at, 2, nullptr);
        ModelSetLayer(g, 2);
        ModelPlaySequence(g, 0, 2);
        characters.push_back(m);
        ghosts.push_back(g);
    }
    std::vector<HGrModel> draw;
    for (auto _ : state) {
        for (uint32_t i = 0; i < FX_CHARACTERS; ++i) {
            // One call for the character covers its linked aura as well; the ghost is linked to
            // nothing and needs its own.
            ModelAnimate(characters[i], FRAME_MS / 1000.0f, &draw, 0);
            ModelAnimate(ghosts[i], FRAME_MS / 1000.0f, &draw, 0);
        }
        benchmark::DoNotOptimize(draw.data());
        state.counters["models"] = (double)draw.size();
        draw.clear();
        w.rec.Clear();
    }
    for (HModel m : characters)
        HandleClose(m);
    for (HModel m : ghosts)
        HandleClose(m);
}
BENCHMARK(BM_EffectModelsAlone)->Unit(benchmark::kMicrosecond);

BENCH_PAIR("200 characters with an aura and a ghost each, one frame", "BM_AgentViewEffectsFrame",
           "BM_EffectModelsAlone");

}  // namespace
