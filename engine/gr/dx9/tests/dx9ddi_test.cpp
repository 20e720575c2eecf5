// The entry: one bound thread, the context table, the walk and its answer,
// and the handlers that only store state.
#include <cmath>
#include <deque>
#include <thread>

#include "engine/gr/dx9/tests/dx9test.h"

namespace {

using Dx9Ddi = Dx9Test;

uint32_t AdapterQuery() {
    uint32_t caps = 0;
    return Dx9Test::Run(0, {AdapterRec(0, 0, nullptr, &caps, nullptr)});
}

TEST_F(Dx9Ddi, TheFirstCallerIsBoundUntilNoContextIsLeft) {
    AdapterQuery();  // whatever came before, no thread is bound now
    ASSERT_FALSE(IDxThreadBound());
    std::thread([] {
        // An empty buffer does nothing, answers 0, and still binds.
        EXPECT_EQ(DdiExecute(0, 0, nullptr), DDI_RESULT_OK);
        EXPECT_TRUE(IDxThreadBound());
    }).join();
    EXPECT_DEATH(DdiExecute(0, 0, nullptr), "s_threadId == threadId");
    std::thread([] { EXPECT_EQ(AdapterQuery(), DDI_RESULT_OK); }).join();
    EXPECT_FALSE(IDxThreadBound());
    EXPECT_EQ(DdiExecute(0, 0, nullptr), DDI_RESULT_OK);
    EXPECT_TRUE(IDxThreadBound());
    EXPECT_EQ(AdapterQuery(), DDI_RESULT_OK);
}

TEST_F(Dx9Ddi, TheContextTableGrowsToTheIndexAndShrinksFromTheEnd) {
    CreateContext(5);
    EXPECT_EQ(IDxContextTableCount(), 6u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_FALSE(IDxContextGet(i)) << i;
    DestroyContext(5);
    EXPECT_EQ(IDxContextTableCount(), 0u);
    EXPECT_FALSE(IDxThreadBound());

    CreateContext(0);
    CreateContext(3);
    DestroyContext(0);
    EXPECT_EQ(IDxContextTableCount(), 4u);
    EXPECT_TRUE(IDxThreadBound());
    // An adapter query while a context exists changes nothing.
    EXPECT_EQ(AdapterQuery(), DDI_RESULT_OK);
    EXPECT_EQ(IDxContextTableCount(), 4u);
    EXPECT_TRUE(IDxThreadBound());
    DestroyContext(3);
    EXPECT_EQ(IDxContextTableCount(), 0u);
    EXPECT_FALSE(IDxThreadBound());
}

TEST_F(Dx9Ddi, AQueryBeforeAnyDeviceLeavesNoThreadBound) {
    uint32_t mode[4] = {};
    for (const Rec& query : {AdapterRec(0, 0, nullptr, nullptr, nullptr), ModeRec(0, 0, mode), AdapterRec(9, 0, nullptr, nullptr, nullptr)}) {
        Run(0, {query});
        EXPECT_EQ(IDxContextTableCount(), 0u);
        EXPECT_FALSE(IDxThreadBound());
    }
}

TEST_F(Dx9Ddi, ACreateAndADestroyInOneBufferAreSeenByTheRecordsAfterThem) {
    EXPECT_EQ(Run(2, {CreateRec(core.Upcalls()), HazeRec(0xFF102030, 1.0f, 5.0f), DestroyRec()}), DDI_RESULT_OK);
    EXPECT_EQ(IDxContextTableCount(), 0u);
    CreateContext(2);
    EXPECT_DEATH(Run(2, {DestroyRec(), HazeRec(0, 1.0f, 2.0f)}), "Assertion: context");
    DestroyContext(2);
}

TEST_F(Dx9Ddi, CreationAnswersWhyItFailedAndKeepsTheContext) {
    ASSERT_TRUE(D3d9SetImplementation("unavailable"));
    EXPECT_EQ(Run(0, {CreateRec(core.Upcalls())}), DDI_RESULT_NO_D3D);
    ASSERT_TRUE(IDxContextGet(0));
    EXPECT_EQ(IDxContextGet(0)->devMode, 1u);
    void* window = (void*)1;
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_GET_WINDOW).Ptr(&window)}), DDI_RESULT_NO_D3D);
    DestroyContext(0);

    ASSERT_TRUE(D3d9SetImplementation("recording"));
    EXPECT_EQ(Run(0, {CreateRec(core.Upcalls(), 1)}), DDI_RESULT_NO_DEVICE);
    ASSERT_TRUE(IDxContextGet(0));
    EXPECT_EQ(Run(0, {Rec(DDI_CMD_GET_WINDOW).Ptr(&window)}), DDI_RESULT_OK);
    EXPECT_EQ(window, nullptr);
    DestroyContext(0);
}

// A handler that answers from a script, standing in for commands whose own
// handlers come later.
std::deque<uint32_t> s_script;
uint32_t s_executed = 0;
uint32_t Scripted(uint32_t, DxContext*, const uint8_t*) {
    ++s_executed;
    uint32_t answer = s_script.front();
    s_script.pop_front();
    return answer;
}

TEST_F(Dx9Ddi, TheBufferAnswersWhatItsLastRecordAnswered) {
    const struct {
        std::vector<uint32_t> answers;
        uint32_t result;
    } cases[] = {
        {{7, 0}, 0}, {{0, 7}, 7}, {{2}, 0}, {{3}, 0}, {{7, 2}, 0}, {{4, 3}, 0},
        {{0, 0, 8}, 8}, {{9, 1}, 1}, {{2, 3, 5}, 5},
    };
    DxCmdProc previous = IDxSetCommandForTest(19, Scripted);
    CreateContext(0);
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        for (uint32_t answer : c.answers) {
            s_script.push_back(answer);
            std::vector<uint8_t> one = Rec(19).Bytes();
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        s_executed = 0;
        EXPECT_EQ(Run(0, bytes), c.result) << c.answers.size() << " records, last " << c.answers.back();
        EXPECT_EQ(s_executed, c.answers.size()) << "every record runs";
    }
    IDxSetCommandForTest(19, previous);
    DestroyContext(0);
}

TEST_F(Dx9Ddi, AValidationWhileLostAnswers2WhichTheBufferHides) {
    DxContext* context = CreateContextWithDevice(0);
    std::vector<uint8_t> bytes = ValidateMaterialRec(3).Bytes();
    uint32_t size = 0;
    EXPECT_EQ(DdiExecuteCommand(0, context, bytes.data(), &size), DDI_RESULT_UNSUPPORTED);
    context->devLost = 1;
    EXPECT_EQ(DdiExecuteCommand(0, context, bytes.data(), &size), DDI_RESULT_LOST);
    EXPECT_EQ(size, DDI_VALIDATE_MATERIAL_BYTES);
    EXPECT_EQ(Run(0, bytes), DDI_RESULT_OK);
    context->devLost = 0;
    D3d9Device* device = context->device;
    context->device = nullptr;
    EXPECT_EQ(Run(0, bytes), DDI_RESULT_NO_DEVICE);
    context->device = device;
    DestroyContext(0);
}

TEST_F(Dx9Ddi, UnknownTypesAnswer9AndTheWalkGoesOn) {
    CreateContext(0);
    for (uint32_t type : {19u, 25u, 31u, 35u, 36u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Run(0, {Rec(type).U32(1).U32(2)}), DDI_RESULT_UNKNOWN_COMMAND) << type;
        IDxContextGet(0)->hazeOn = 0;
        EXPECT_EQ(Run(0, {Rec(type), HazeRec(0xFF000000, 1.0f, 2.0f)}), DDI_RESULT_OK) << type;
        EXPECT_TRUE(IDxContextGet(0)->hazeOn) << type;
    }
    DestroyContext(0);
}

TEST_F(Dx9Ddi, DrawRecordsOutsideABatchAreFatal) {
    CreateContext(0);
    for (uint32_t type : {22u, 23u, 24u})
        EXPECT_DEATH(Run(0, {Rec(type).U32(0).U32(0)}), "Encountered draw command outside of draw batch") << type;
    DestroyContext(0);
}

TEST_F(Dx9Ddi, RecordsThatDoNotTileTheBufferAreFatalNotAnEndlessWalk) {
    CreateContext(0);
    auto raw = [](std::vector<uint32_t> words) {
        return Run(0, std::vector<uint8_t>((uint8_t*)words.data(), (uint8_t*)(words.data() + words.size())));
    };
    EXPECT_DEATH(raw({0, DDI_CMD_HAZE, 0, 0, 0, 0}), "size >= DDI_HEADER_BYTES");
    EXPECT_DEATH(raw({4, 19}), "size >= DDI_HEADER_BYTES");
    EXPECT_DEATH(raw({10, 19, 0, 0}), "size & 3");
    EXPECT_DEATH(raw({24, 19, 0, 0}), "size <= bytes");
    EXPECT_DEATH(raw({16, DDI_CMD_DRAW_BATCH, 0, 32}), "total <= bytes");
    EXPECT_DEATH(raw({16, DDI_CMD_DRAW_BATCH, 0, 8}), "total >= DDI_DRAW_BATCH_BYTES");
    EXPECT_DEATH(raw({16, DDI_CMD_DRAW_BATCH, 0, 18, 0}), "total & 3");
    // A record shorter than what its handler reads.
    EXPECT_DEATH(raw({12, DDI_CMD_LIGHT, 0}), "size >= entry.minBytes");
    // Fewer than 8 bytes left after a whole record.
    EXPECT_DEATH(raw({8, 19, 8}), "bytes >= DDI_HEADER_BYTES");
    DestroyContext(0);
}

TEST_F(Dx9Ddi, ABatchIsSteppedOverWholeAndSkippedInALostScene) {
    DxContext* context = CreateContext(0);
    std::vector<uint8_t> batch = Rec(DDI_CMD_DRAW_BATCH).U32(0).U32(16 + 16 + DDI_BATCH_DRAW_BYTES).Bytes();
    std::vector<uint8_t> material = Rec(DDI_CMD_BATCH_MATERIAL).U32(7).U32(0).Bytes();
    std::vector<uint8_t> draw = Rec(DDI_CMD_BATCH_GEOSET).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).Ptr(nullptr).U32(0).Bytes();
    ASSERT_EQ(draw.size(), DDI_BATCH_DRAW_BYTES);
    batch.insert(batch.end(), material.begin(), material.end());
    batch.insert(batch.end(), draw.begin(), draw.end());
    std::vector<uint8_t> withHaze = batch;
    std::vector<uint8_t> haze = HazeRec(0xFF000000, 1.0f, 2.0f).Bytes();
    withHaze.insert(withHaze.end(), haze.begin(), haze.end());
    EXPECT_EQ(Run(0, withHaze), DDI_RESULT_OK);
    EXPECT_TRUE(context->hazeOn);
    uint32_t size = 0;
    // Without a device a batch that is not skipped draws nothing.
    EXPECT_EQ(DdiExecuteCommand(0, context, batch.data(), &size), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(size, batch.size());
    for (auto [lost, driverError, inScene, skipped] :
         {std::tuple{1u, 0u, 1u, true}, {0u, 1u, 1u, true}, {1u, 0u, 0u, false}, {0u, 0u, 1u, false}}) {
        context->devLost = lost;
        context->driverError = driverError;
        context->inScene = inScene;
        uint32_t result = DdiExecuteCommand(0, context, batch.data(), &size);
        EXPECT_EQ(result, skipped ? DDI_RESULT_OK : DDI_RESULT_NO_DEVICE);
        EXPECT_EQ(size, batch.size());
    }
    context->devLost = context->driverError = context->inScene = 0;
    DestroyContext(0);
}

TEST_F(Dx9Ddi, HazeIsOnOnlyForAnEndPastItsStart) {
    DxContext* context = CreateContext(0);
    const float inf = INFINITY;
    const struct {
        float start, end;
        bool on;
    } cases[] = {
        {10.0f, 0.0f, false},  {-5.0f, 0.0f, false},  {10.0f, 10.0f, false}, {10.0f, 5.0f, false},
        {10.0f, 30.0f, true},  {-10.0f, 10.0f, true}, {0.0f, inf, false},    {NAN, 10.0f, false},
        {0.0f, 1e-30f, true},
    };
    for (const auto& c : cases) {
        // The state of an earlier record stays when haze goes off.
        Run(0, {HazeRec(0xFF336699, 1.0f, 3.0f)});
        Run(0, {HazeRec(0x80FF0000, c.start, c.end)});
        EXPECT_EQ(context->hazeOn != 0, c.on) << c.start << " " << c.end;
        float expectStart = c.on ? c.start : 1.0f;
        float expectEnd = c.on ? c.end : 3.0f;
        EXPECT_EQ(context->hazeParams[0], expectStart);
        EXPECT_EQ(context->hazeParams[1], expectEnd);
        EXPECT_EQ(context->hazeParams[2], 1.0f / (expectEnd - expectStart));
        EXPECT_EQ(context->hazeParams[3], expectEnd / (expectEnd - expectStart));
        EXPECT_EQ(context->hazeColorWord, c.on ? 0x80FF0000u : 0xFF336699u);
    }
    Run(0, {HazeRec(0x00336699, 1.0f, 3.0f)});
    EXPECT_FLOAT_EQ(context->hazeColor[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(context->hazeColor[1], 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(context->hazeColor[2], 0x99 / 255.0f);
    EXPECT_EQ(context->hazeColor[3], 1.0f);
    EXPECT_EQ(context->hazeColor[0], 0x33 * 0.003921569f);
    DestroyContext(0);
}

TEST_F(Dx9Ddi, HeightHazeIsOnForAHighAboveItsLowUnlessTheDriverCannot) {
    DxContext* context = CreateContext(0);
    Run(0, {HazeHeightRec(2.0f, 6.0f)});
    EXPECT_TRUE(context->hazeHeightOn);
    const float expected[4] = {2.0f, 1.0f / 8.0f, 1.0f / 4.0f, 6.0f / 4.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(context->hazeHeight[i], expected[i]) << i;
    for (auto [low, high] : {std::pair{6.0f, 6.0f}, {6.0f, 2.0f}, {-INFINITY, 0.0f}}) {
        Run(0, {HazeHeightRec(low, high)});
        EXPECT_FALSE(context->hazeHeightOn) << low << " " << high;
    }
    context->adapter.compatFlags |= COMPAT_NO_HAZE_HEIGHT;
    EXPECT_EQ(Run(0, {HazeHeightRec(0.0f, 1.0f)}), DDI_RESULT_OK);
    EXPECT_FALSE(context->hazeHeightOn);
    DestroyContext(0);
}

Rec LightRec(uint32_t slot, uint32_t type, const float diffuse[3], const float ambient[3], const float position[3],
             float nearRange, float farRange) {
    Rec rec(DDI_CMD_LIGHT);
    rec.U32(slot).U32(type);
    for (int i = 0; i < 3; ++i)
        rec.F32(diffuse[i]);
    for (int i = 0; i < 3; ++i)
        rec.F32(ambient[i]);
    for (int i = 0; i < 3; ++i)
        rec.F32(position[i]);
    return rec.F32(nearRange).F32(farRange);
}

TEST_F(Dx9Ddi, ALightKeepsItsColoursInRecordOrderAndARangeBelow1e19) {
    DxContext* context = CreateContext(0);
    const float red[3] = {1.0f, 0.0f, 0.0f};
    const float blueish[3] = {0.1f, 0.2f, 0.7f};
    const float where[3] = {1.5f, -2.0f, 30.0f};
    const struct {
        uint32_t slot, type;
        float farRange, storedRange;
    } cases[] = {
        {0, 0, 64.0f, 64.0f},
        {31, 1, 2e19f, 1e19f},
        {7, 1, 1e19f, 1e19f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(0, {LightRec(c.slot, c.type, red, blueish, where, 5.0f, c.farRange)}), DDI_RESULT_OK);
        const DxLight& light = context->lights[c.slot];
        EXPECT_EQ(light.type, c.type);
        const float diffuse[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        const float ambient[4] = {0.1f, 0.2f, 0.7f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(light.diffuse[i], diffuse[i]) << "a pure red light lights red";
            EXPECT_EQ(light.ambient[i], ambient[i]);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(light.position[i], where[i]);
        EXPECT_EQ(light.attenuation, 32.0f / c.farRange) << "from the range as given";
        EXPECT_EQ(light.range, c.storedRange);
    }
    EXPECT_DEATH(Run(0, {LightRec(32, 0, red, red, where, 0.0f, 1.0f)}), "slot < DX_LIGHTS");
    DestroyContext(0);
}

TEST_F(Dx9Ddi, TheWindowQueryAnswersTheWindowAndTheNameQueryTheVendor) {
    D3d9RecProfile profile = D3d9RecDefaultProfile();
    profile.adapters[0].identifier.vendorId = 0x10DE;
    profile.adapters[0].identifier.deviceId = 0x0322;
    profile.adapters[0].identifier.driverVersion = 0x0006000E000A1B58;  // 6.14.10.7000
    profile.adapters.push_back(profile.adapters[0]);
    profile.adapters[1].identifier.driverVersion = 0x0006000E000A1800;  // 6.14.10.6144: rule 62
    D3d9RecSetProfile(profile);
    for (uint32_t adapter : {0u, 1u}) {
        DxContext* context = CreateContext(0, adapter);
        void* window = nullptr;
        EXPECT_EQ(Run(0, {Rec(DDI_CMD_GET_WINDOW).Ptr(&window)}), DDI_RESULT_OK);
        EXPECT_TRUE(window);
        EXPECT_EQ(window, context->devWindow);
        uint32_t answer = 7;
        char16_t text[8];
        memset(text, 0xFF, sizeof(text));
        EXPECT_EQ(Run(0, {Rec(DDI_CMD_DEVICE_INFO).Ptr(&answer).U32(4).Ptr(text)}), DDI_RESULT_OK);
        EXPECT_EQ(answer, adapter ? 0u : 1u);
        EXPECT_EQ(std::u16string(text), u"nvi") << "cut to the capacity";
        EXPECT_EQ(text[4], 0xFFFF);
        DestroyContext(0);
    }
}

TEST_F(Dx9Ddi, ReleasesNameTheKindsThatHaveBackEndState) {
    CreateContext(0);
    for (uint32_t type : {4u, 6u, 7u, 10u})
        EXPECT_EQ(Run(0, {ReleaseRec(type, 12)}), DDI_RESULT_OK) << type;
    for (uint32_t type : {0u, 1u, 5u, 11u})
        EXPECT_DEATH(Run(0, {ReleaseRec(type, 12)}), "No valid case for switch variable 'cmd.type'") << type;
    DestroyContext(0);
}

TEST_F(Dx9Ddi, CommandsOfAnIndexWithoutContextAreFatal) {
    EXPECT_DEATH(Run(1, {HazeRec(0, 1.0f, 2.0f)}), "Assertion: context");
    EXPECT_DEATH(Run(1, {DestroyRec()}), "Assertion: context");
    EXPECT_DEATH(Run(1, {Rec(DDI_CMD_CLEAR).U32(1).U32(0)}), "Assertion: context");
}

}  // namespace
