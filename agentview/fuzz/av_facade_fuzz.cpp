// Random sequences through the agent view's facade: start and stop, frames
// (the step and the draw pass on a stub device), character views made and
// removed, their actions, the attack and skill calls with and without
// views, projectiles and streaks with any numbers. Characters come through
// the facade's creation: the real character view or a small one whose
// attacks start streaks and projectiles. Nothing may assert, and after every
// stop no streak, projectile, action or model is left.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agentview/avaction.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharqueue.h"
#include "agentview/avcharview.h"
#include "agentview/avfacade.h"
#include "agentview/avgadget.h"
#include "agentview/avitem.h"
#include "agentview/avtarget.h"
#include "agentview/avmanager.h"
#include "agentview/avproj.h"
#include "agentview/avstreak.h"
#include "agentview/avview.h"
#include "agentview/tests/avtestagents.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "tests/support/testarchive.h"

namespace {

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    bool Done() const { return at >= size; }
    // Mostly plain values, sometimes the ones servers should never send.
    float Float(float scale) {
        static const float kOdd[] = {0,    -1,        0.016f,    0.25f,     1,         59.99f,   60,    75,
                                     1e30f, -1e30f, INFINITY, -INFINITY, NAN,       1e-17f,   -0.0f, 1e-40f};
        uint8_t b = Byte();
        if (b & 0x80)
            return kOdd[b & 15];
        return (float)(b | Byte() << 7) * scale / 32767.0f;
    }
    // Frame times are the program's own: 0 to 2 seconds, or a long stall.
    float Seconds() {
        uint8_t b = Byte();
        return b == 255 ? 100.0f : (float)b / 127.0f;
    }
};

std::u16string s_modelFile = u"no-such-blade.mdl";

// A character's view as far as these calls need one: a model, the action
// queue, and attacks that swing streaks and launch projectiles. No engine
// agent stands behind it: the view is placed by the input.
class FuzzCharView : public AvView, public AvCharActionHost {
public:
    FuzzCharView(AgentId agent, Input* in, const float at[3])
        : AvView(0, AV_TYPE_CHAR), m_actions(agent, this), m_in(in) {
        m_agent = agent;
        m_type = AV_TYPE_CHAR;
        m_position = {at[0], at[1], at[2]};
        SetModel(ModelCreate(s_modelFile.c_str(), at, 2, nullptr));
    }
    void Update(float) override { m_actions.RunActions(); }
    void Flush() override { m_actions.Drain(); }
    void OnTrigger(AvTrigger* t) override { m_actions.OnTrigger(t); }
    bool Animate(bool, float seconds, std::vector<HGrModel>* models) override {
        // The manager holds a reference of each model a view appends.
        std::vector<HGrModel> own;
        ModelAnimate(m_model, seconds, &own, 0);
        for (HGrModel h : own)
            models->push_back((HGrModel)HandleDuplicate(h));
        return true;
    }
    void Perform(AvActionChar* a) override {
        const uint8_t b = m_in->Byte();
        if (a->code == 3 || a->code == 21)
            StreakCreate(b % STREAK_CLASSES, m_model, m_in->Float(90), STREAK_FLAG_NO_HANDLE);
        if (a->code == 11) {
            float flight, x, y;
            std::memcpy(&flight, &a->param[1], 4);
            std::memcpy(&x, &a->param[3], 4);
            std::memcpy(&y, &a->param[4], 4);
            const float start[3] = {m_position.x, m_position.y, m_position.z - 50}, end[3] = {x, y, 0};
            if (AvProj* p = ProjCreate(s_modelFile.c_str(), start, end, flight, b & 1))
                ProjSetStreakClass(p, (b >> 1) % STREAK_CLASSES);
        }
        if (b & 0x40)
            m_actions.AddTrigger((float)(b & 15) * 0.05f, 6 + (b >> 7), a->param[0], 0);
    }
    void Complete(uint32_t, AvActionChar*) override {}
    void Fired(uint32_t, uintptr_t, uint32_t) override {}
    void CombatChanged(bool) override {}
    void ClearSkill() override {}

    AvCharActions m_actions;
    Input* m_in;
};

// The creation's makers: the input picks the character view or this one.
Input* s_in = nullptr;
float s_at[3];

std::unique_ptr<AvView> MakeFuzzView(AgentId agent, uint32_t, uint32_t) {
    return std::make_unique<FuzzCharView>(agent, s_in, s_at);
}

// The character view's model: the blade at any scale the input gives.
HComposite BuildBlade(AgentId, uint32_t, uint32_t, const float position[3], HModel* model, float* scale) {
    *model = ModelCreate(s_modelFile.c_str(), position, 2, nullptr);
    *scale = s_in->Float(30);
    return nullptr;
}

uint32_t AcceptAll(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_OK;
}

void Quiet(int, const char16_t*) {}

// Gadget and item records by id, as the server's definitions might give
// them: files that name nothing, every flag, ids the clients do not hold.
bool GadgetRecord(uint32_t id, GadgetViewRecord* out) {
    static const uint32_t kFiles[] = {0, 0xFFFFFFFF, 0x1234, 1};
    if (id >= 6)
        return false;
    *out = {kFiles[id % 4], id & 6, (uint8_t)(id * 60)};
    return true;
}

bool GadgetParty(uint32_t party, uint32_t* colour, const uint32_t** guild) {
    *colour = party * 37;
    *guild = nullptr;
    return party < 4;
}

bool ItemRecord(uint32_t id, ItemViewRecord* out) {
    if (id >= 8)
        return false;
    *out = {id * 5, 0x2000 + id, (id & 1 ? 0x8u : 0) | (id & 2 ? 0x2000u : 0) | (id & 4 ? 0x4u : 0),
            (uint16_t)(id * 4099), (uint8_t)id};
    return true;
}

// The gadget client's and item client's calls, with the server's values.
void GadgetOrItem(Input& in, AgentId agent) {
    const uint8_t b = in.Byte();
    const AgentId other = in.Byte() % 8;
    switch (b % 18) {
    case 0: AvGadgetCreate(agent, in.Byte() % 8); break;
    case 1: AvGadgetDestroy(agent); break;
    case 2: AvGadgetSetFlagsOn(agent, in.Byte()); break;
    case 3: AvGadgetSetFlagsOff(agent, in.Byte()); break;
    case 4: AvGadgetSetFlag20(agent, in.Byte() & 1); break;
    case 5: AvGadgetRefresh(agent); break;
    case 6: AvGadgetSetValue(agent, in.Byte()); break;
    case 7: AvGadgetSetTeam(agent, in.Byte() % 6); break;
    case 8: {
        const AgentPoint p{in.Float(16384), in.Float(16384), 0, 0};
        AvGadgetActionAtPoint(agent, p, in.Float(4), in.Byte() * 3u, in.Byte() % 4);
        break;
    }
    case 9: AvGadgetSetValues(agent, in.Byte() % 4, in.Byte()); break;
    case 10: AvItemCreate(agent, in.Byte() % 10); break;
    case 11: AvItemSetValue(agent, other); break;
    case 12: AvItemRelease(agent); break;
    case 13: AvItemSetTarget(agent, other); break;
    case 14: AvAgentItemEvent(other, agent); break;
    case 15: AvItemRefresh(agent); break;
    // The character view's own calls at a death.
    case 16: ItemRevealHeldBy(agent); break;
    default: ItemHandBackPickups(agent); break;
    }
}

const FileArchiveApi s_archiveApi = TestArchiveApi();
uint32_t s_models = 0;
HGrDevice s_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LogSinkInstall(Quiet);
    // Streak textures are archive files: a memory archive without them.
    FileSetArchiveApi(&s_archiveApi);
    ArchiveSetDefault(ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    GrTransformStacksInit();
    GrDdiSetInterfaceEntry(DDI_INTERFACE_STUB, AcceptAll);
    s_device = GrDeviceCreate(DDI_INTERFACE_STUB, 0, nullptr);
    Check(s_device != nullptr);
    DdiDeviceSetMode(IGrDeviceFromHandle(s_device)->m_id, GR_MODE_WINDOWED, 0);
    // The device holds the frame's frustum until the end.
    std::atexit([] { HandleClose(s_device); });
    Check(MapLoad(u"(null)", nullptr, nullptr));
    // The character views follow engine agents.
    const float world[4] = {0, 0, 16384, 16384};
    Check(AgentSetWorldDims(world) != 0);
    AgentSetDefFactory(1, AvTestFactory);
    CharViewSetModelBuilder(BuildBlade);
    GadgetViewSetSource({GadgetRecord, nullptr, GadgetParty});
    ItemViewSetSource({ItemRecord, nullptr, nullptr, nullptr});
    // The model with the streak attach points and an arrival sound, written
    // by the tests' writer; without Python the models draw placeholders.
    static const std::string folder = "/tmp/av_facade_fuzz-" + std::to_string(getpid());
    std::atexit([] { std::filesystem::remove_all(folder); });
    const std::string command = "/usr/bin/python3 '" TQ_SOURCE_DIR "/agentview/tests/avflyfiles.py' '" TQ_SOURCE_DIR
                                "' '" + folder + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        const std::string p = folder + "/blade.mdl";
        s_modelFile.assign(p.begin(), p.end());
    }
    s_models = ModelLiveInstanceCount();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    s_in = &in;
    bool started = false;
    std::vector<HGrModel> draw;
    while (!in.Done()) {
        const uint8_t op = in.Byte();
        const AgentId agent = 1 + in.Byte() % 6;
        if (!started && op % 13 != 0)
            continue;
        switch (op % 13) {
        case 0:
            if (started)
                AvShutdown();
            AvStartup();
            started = true;
            break;
        case 1:
            AvShutdown();
            started = false;
            Check(!StreakActiveCount() && !ProjActiveCount() && !AvActionGlobalHead());
            break;
        case 2: {
            const uint8_t b = in.Byte();
            s_at[0] = in.Float(16384);
            s_at[1] = in.Float(16384);
            s_at[2] = in.Float(-500);
            // Ids beyond the six, and agents the engine does not hold, are
            // refused.
            const AgentId id = b & 0x80 ? (b & 0x40 ? 0 : AGENT_MAX_ID + b) : agent;
            if (id == agent && !(b & 0x20) && !AgentIsValid(agent))
                AvTestCreateAgent(agent, 1000.0f * agent, 1000);
            AvCharSetViewMaker(b & 1 ? MakeFuzzView : nullptr);
            if (const uint32_t player = (b >> 1) & 3)
                AvCharCreatePlayer(id, 5, player);
            else
                AvCharCreate(id, 5);
            break;
        }
        case 3:
            AvCharDestroy(in.Byte() & 0x80 ? 0 : agent);
            break;
        case 4:
            AvStep(in.Seconds());
            break;
        case 5:
        {
            uint32_t first = 0, count = 0;
            AvRender(in.Seconds(), &draw, &first, &count);
            // Every model drawn comes with a reference of its own.
            Check(first + count <= draw.size());
            for (HGrModel h : draw)
                HandleClose(h);
            draw.clear();
        }
            break;
        case 6:
            switch (in.Byte() % 14) {
            case 0: AvCharQueueAction3(agent, in.Byte(), in.Byte()); break;
            case 1: AvCharQueueAction21(agent, in.Byte(), in.Byte()); break;
            case 2: AvCharQueueAction25(agent, in.Byte(), in.Byte()); break;
            case 3: AvCharQueueAction17(agent); break;
            case 4: AvCharQueueAction18(agent); break;
            case 5: AvCharQueueAction19(agent); break;
            case 6: AvCharQueueAction22(agent); break;
            case 7: AvCharQueueAction23(agent); break;
            case 8: AvCharSetSkillTime(agent, in.Float(10)); break;
            case 9: AvCharFlagNextAttack(agent); break;
            case 10: AvCharQueueAction0(agent); break;
            case 11: AvCharQueueAction1(agent); break;
            case 12: AvCharInterrupt(agent); break;
            default: AvCharQueueAction13(agent, in.Byte()); break;
            }
            break;
        case 7: {
            const float x = in.Float(16384), y = in.Float(16384);
            uint32_t point[3];
            std::memcpy(&point[0], &x, 4);
            std::memcpy(&point[1], &y, 4);
            point[2] = in.Byte();
            const uint32_t key = in.Byte();
            if (in.Byte() & 1)
                AvCharQueueAction11(agent, point, in.Float(4), in.Byte(), key);
            else
                AvCharQueueAction12(agent, key, in.Byte());
            break;
        }
        case 8: {
            const float start[3] = {in.Float(16384), in.Float(16384), in.Float(-500)};
            const float end[3] = {in.Float(16384), in.Float(16384), in.Float(-500)};
            const uint8_t b = in.Byte();
            if (AvProj* p = ProjCreate(s_modelFile.c_str(), start, end, in.Float(4), b & 1))
                ProjSetStreakClass(p, (b >> 1) % STREAK_CLASSES);
            break;
        }
        case 9:
            if (AvView* v = ManagerFindAgent(agent)) {
                const uint8_t b = in.Byte();
                HStreak h = StreakCreate(b % STREAK_CLASSES, v->m_model, in.Float(90), (b >> 4) & 1);
                HandleCloseSafe(h);
            }
            break;
        case 10: {
            const float eye[3] = {in.Float(16384), in.Float(16384), in.Float(-3000)};
            const float target[3] = {in.Float(16384), in.Float(16384), 0};
            AvSetCamera(eye, target);
            const float point[2] = {in.Float(2), in.Float(2)};
            AvPickAgent(0xFFFFFFFF, point);
            // The target keys from the focus agent, whatever views remain.
            const uint8_t b = in.Byte();
            const uint32_t mask = (b & 0x80) ? 0xFFFFFFFF : 219u << (b & 3);
            if (b & 0x40)
                AvSetFocusAgent(agent);
            switch (b % 7) {
                case 0: AvSelectNearestTarget(mask); break;
                case 1: AvSelectNextTarget(mask); break;
                case 2: AvSelectPrevTarget(mask); break;
                case 3: AvSelectScreenRight(mask); break;
                case 4: AvSelectScreenLeft(mask); break;
                case 5: AvSelectClear(); break;
                default: {
                    std::vector<AgentId> ids;
                    AvEnumAgents(mask, &ids);
                    break;
                }
            }
            break;
        }
        case 11:
            if (AvCharActions* q = AvCharActionsFind(agent)) {
                static const uint32_t kCodes[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13, 15,
                                                  17, 18, 19, 21, 22, 23, 24, 25, 27};
                const uint32_t params[6] = {in.Byte(), std::bit_cast<uint32_t>(in.Float(4)), in.Byte(),
                                            std::bit_cast<uint32_t>(in.Float(16384)),
                                            std::bit_cast<uint32_t>(in.Float(16384)), in.Byte()};
                const uint8_t b = in.Byte();
                if ((b & 0xC0) == 0xC0) {
                    // Character effects with the server's ids and values; with
                    // 0x80 queued on the view, waiting for the last action.
                    const uint8_t c = in.Byte();
                    AvCharEffect e{(c & 0x7Fu) % 20u, {}};
                    for (uint32_t& w : e.word)
                        w = (in.Byte() & 1) ? params[in.Byte() % 6] : (uint32_t)in.Byte() << 8 | in.Byte();
                    auto* cv = dynamic_cast<IAgentView::CCharView*>(ManagerFindCharView(agent));
                    if ((c & 0x80) && cv) {
                        cv->Data().QueueEffect(e.code, {e.word[0], e.word[1], e.word[2], e.word[3], e.word[4],
                                                        e.word[5]});
                    } else {
                        std::vector<AvCharEffect> effects{e};
                        AvCharEffectsGet()->RunEffects(agent, &effects);
                    }
                } else if (b & 0x80)
                    q->CompleteImpact(params[0]);
                else
                    q->Queue(kCodes[b % std::size(kCodes)], params, 6);
            }
            break;
        case 12:
            GadgetOrItem(in, agent);
            break;
        }
    }
    if (started)
        AvShutdown();
    // The views went with the stop: their agents may go now.
    AgentRemoveAll(1);
    Check(!StreakActiveCount() && !ProjActiveCount() && !AvActionGlobalHead());
    Check(ModelLiveInstanceCount() == s_models);
    return 0;
}
