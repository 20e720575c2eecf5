// 100 characters walking back and forth: one frame of the agent view
// (AvStep and AvRender: agents, the views' movement animation, sequences,
// triggers, shadows and the draw list) beside the same 100 models animated
// and queued for drawing directly with ModelAnimate, as a program without
// the views would do.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "agentview/avcharanim.h"
#include "agentview/avcharview.h"
#include "agentview/avfacade.h"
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

std::string s_model;

HComposite Build(AgentId, uint32_t, uint32_t, const float position[3], HModel* model, float* scale) {
    *model = ModelCreate(std::u16string(s_model.begin(), s_model.end()).c_str(), position, 0, nullptr);
    *scale = 1;
    return nullptr;
}

// The archive, map, agents and a recording device, for one benchmark.
struct World {
    World() {
        LogSinkInstall(Quiet);
        const std::string folder = "/tmp/agentview_bench-" + std::to_string(getpid());
        s_model = folder + "/walker.mdl";
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                              "/agentview/tests/avcharviewmodel.py' '" + TQ_SOURCE_DIR + "' '" + s_model + "'";
        char arg[64];
        for (uint32_t a : {2u, 17u, 18u}) {
            std::snprintf(arg, sizeof arg, " %x:100000:f",
                          AvSeqKey(AvCharAnimGetRow(a).hash[0], AvSeqStanceLetter(0)));
            command += arg;
        }
        if (std::system(command.c_str()) != 0)
            std::abort();
        FileSetArchiveApi(&api);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        GrTransformStacksInit();
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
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
    return 300 + 150.0f * (i % 10);
}
float StartY(uint32_t i) {
    return 300 + 150.0f * (i / 10);
}

void Walk(uint32_t frame) {
    if (frame % 120)
        return;
    const float dy = (frame / 120) % 2 ? 0 : 400;
    for (uint32_t i = 0; i < CHARACTERS; ++i) {
        AvTestRecord r(41);
        r.U(i + 1).F(StartX(i)).F(StartY(i) + dy).U(0).U(0);
        r.Send();
    }
}

void BM_AgentViewFrame(benchmark::State& state) {
    World w;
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
    uint32_t walking = 0;
    for (uint32_t i = 0; i < CHARACTERS; ++i)
        walking += static_cast<AvCharView*>(ManagerFindCharView(i + 1))->m_animation == 17;
    state.counters["walking"] = walking;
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
        ModelPlaySequence(m, 1, 0);
        models.push_back(m);
    }
    std::vector<HGrModel> draw;
    for (auto _ : state) {
        for (HModel m : models)
            ModelAnimate(m, FRAME_MS / 1000.0f, &draw, 0);
        benchmark::DoNotOptimize(draw.data());
        state.counters["models"] = (double)draw.size();
        draw.clear();
        w.rec.Clear();
    }
    for (HModel m : models)
        HandleClose(m);
}
BENCHMARK(BM_ModelAnimateAlone)->Unit(benchmark::kMicrosecond);

BENCH_PAIR("100 walking characters, one frame", "BM_AgentViewFrame", "BM_ModelAnimateAlone");

}  // namespace
