// 100 characters of the world's composed model walking in place, through
// the agent view's frame (AvStep, then AvRender into the draw list) beside
// the same models animated directly with ModelAnimate; both lists drawn on
// the graphics core's recording back end: what the views add over the
// models themselves.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agentview/avcharanim.h"
#include "agentview/avcharcreate.h"
#include "agentview/avfacade.h"
#include "agentview/avseq.h"
#include "agentview/avview.h"
#include "agentview/tests/avtestagents.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"
#include "tests/bench/benchpair.h"
#include "tests/support/testarchive.h"

namespace {

constexpr uint32_t CHARACTERS = 100;
constexpr float FRAME = 1.0f / 60;
constexpr uint32_t WALK = 17;  // the character table's walk

void Quiet(int, const char16_t*) {}

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The world's composite skeleton and the sequences it combines, in a
// memory archive; a map over a flat test ground for the agents and views;
// a device on the recording back end.
class World {
public:
    World() {
        LogSinkInstall(Quiet);
        const std::string folder = "/tmp/av_bench-" + std::to_string(getpid());
        const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                    "/agentview/tests/avworldcharfiles.py' '" + TQ_SOURCE_DIR + "' '" + folder + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrTransformStacksInit();
        // The frame's frustum goes before the program's statics check it.
        std::atexit(GrFrustumShutdown);
        std::ifstream ids(folder + "/ids.txt");
        uint32_t skeleton = 0, sequences = 0;
        ids >> skeleton >> sequences;
        if (!Expand(folder + "/sequences.bin", sequences) || !Expand(folder + "/skeleton.bin", skeleton))
            std::abort();
        std::filesystem::remove_all(folder);
        FileIdToName(skeleton, m_name);
        m_device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        const uint32_t id = IGrDeviceFromHandle(m_device)->m_id;
        m_rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        MapLoad(u"(null)", nullptr, nullptr);
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
        PathTestMapInstall();
        const float rect[4] = {0, 0, 16384, 16384};
        AgentSetWorldDims(rect);
        AgentSetDefFactory(1, AvTestFactory);
    }
    // A model of the composed character walking in place at (x, y).
    HModel Walker(float x, float y) {
        const float at[3] = {x, y, 0};
        HModel model = ModelCreate(m_name, at, 0, nullptr);
        int32_t walk = AvSeqGetIndex(model, AvSeqKey(AvCharAnimGetRow(WALK).hash[0], 'u'), 1);
        if (walk < 0)
            std::abort();
        ModelPlaySequence(model, (uint32_t)walk, 0);
        return model;
    }
    // Draws the list (culled by the frame's frustum) and forgets the
    // commands.
    void Draw(const std::vector<HGrModel>& list) {
        GrModelsSetFrustum((uint32_t)list.size(), list.data());
        GrDeviceRenderModels(m_device, (uint32_t)list.size(), list.data(), 0);
        GrDeviceEndSubFrame(nullptr);
        GrDeviceFlushCommands(m_device);
        m_rec.Clear();
    }

private:
    bool Expand(const std::string& path, uint32_t id) {
        std::vector<uint8_t> packed = Slurp(path);
        int error = 0;
        HFile f = FileOpenArchive(m_archive, id, 0, FILE_OPEN_WRITE, &error);
        if (!f)
            return false;
        FileWrite(f, packed.data(), (uint32_t)packed.size());
        HandleClose(f);
        return MdlBloat(id, packed.data(), (uint32_t)packed.size(), nullptr);
    }

    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    RecBackend m_rec;
    HArchive m_archive = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
    char16_t m_name[3] = {};
};

// Kept for the program's life: the device, the archive and the map stay
// until the end, as a game's do.
World& TheWorld() {
    static World* world = new World();
    return *world;
}

// A character's view as the character view keeps one: it follows its agent
// (the base's update) and animates its model into the frame's list.
class WalkerView : public AvView {
public:
    WalkerView(AgentId agent, HModel model) : AvView(agent, AV_TYPE_CHAR) {
        m_type = AV_TYPE_CHAR;
        SetModel(model);
    }
    bool Animate(bool hidden, float seconds, std::vector<HGrModel>* models) override {
        if (hidden)
            return false;
        // The manager holds what the views append until its next draw.
        m_frame.clear();
        ModelAnimate(m_model, seconds, &m_frame, 0);
        for (HGrModel h : m_frame)
            models->push_back((HGrModel)HandleDuplicate(h));
        return true;
    }

private:
    std::vector<HGrModel> m_frame;
};

std::unique_ptr<AvView> MakeWalker(AgentId agent, uint32_t, uint32_t) {
    AgentPoint p;
    AgentGetPosition(&p, agent);
    return std::make_unique<WalkerView>(agent, TheWorld().Walker(p.x, p.y));
}

float X(uint32_t i) {
    return 1000.0f + 60.0f * (float)(i % 10);
}
float Y(uint32_t i) {
    return 1000.0f + 60.0f * (float)(i / 10);
}

void BM_AgentViewFrame(benchmark::State& state) {
    World& world = TheWorld();
    AvStartup();
    AvCharSetViewMaker(MakeWalker);
    for (uint32_t i = 0; i < CHARACTERS; ++i) {
        AvTestCreateAgent(i + 1, X(i), Y(i));
        AvCharCreate(i + 1, 0x20000065, 0);
    }
    const float eye[3] = {1270, 500, -400}, target[3] = {1270, 1270, 0};
    AvSetCamera(eye, target);
    std::vector<HGrModel> list;
    uint32_t count = 0;
    for (auto _ : state) {
        list.clear();
        AvStep(FRAME);
        AvRender(FRAME, &list, nullptr, &count);
        world.Draw(list);
        benchmark::DoNotOptimize(list.data());
        // The frame's list holds references of its own.
        for (HGrModel h : list)
            HandleClose(h);
    }
    state.counters["models"] = (double)count;
    AvCharSetViewMaker(nullptr);
    AvShutdown();
    AgentRemoveAll(1);
    state.SetItemsProcessed((int64_t)state.iterations() * CHARACTERS);
}
BENCHMARK(BM_AgentViewFrame)->Unit(benchmark::kMicrosecond);

void BM_ModelAnimateDirect(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<HModel> models;
    for (uint32_t i = 0; i < CHARACTERS; ++i)
        models.push_back(world.Walker(X(i), Y(i)));
    std::vector<HGrModel> list;
    for (auto _ : state) {
        list.clear();
        for (HModel m : models)
            ModelAnimate(m, FRAME, &list, 0);
        world.Draw(list);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["models"] = (double)list.size();
    for (HModel m : models)
        HandleClose(m);
    state.SetItemsProcessed((int64_t)state.iterations() * CHARACTERS);
}
BENCHMARK(BM_ModelAnimateDirect)->Unit(benchmark::kMicrosecond);

BENCH_PAIR("100 walking characters, a frame", "BM_AgentViewFrame", "BM_ModelAnimateDirect");

}  // namespace
