// The character scene model on stand-ins of the composite and model
// modules: each call they take is written to a log, so a case reads as the
// calls it makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "ui/char/uichmodel.h"

namespace {

struct Fake {
    std::vector<std::string> log;
    // Taken from the front, one per call of the random service; an empty queue gives 0, so a test
    // only lists the draws it cares about.
    std::deque<uint32_t> randoms;
    uintptr_t next = 1;
    bool inPlace = false;        // whether the composite takes an appearance in place
    uint32_t sequences = 2;      // per animation id, from index 10
    bool loaded = true;
    std::vector<uint32_t> dyes = {0x11, 0x22, 0x33};
    uint32_t lastAppearance = 0;
    uint32_t animateOut = 2;     // graphics models per animation step
    float scale = 2.0f;          // the model's own scale

    // The format attribute counts the hidden this as argument 1, hence 2 and 3. A line longer than
    // 159 characters is cut, not overrun.
    void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[160];
        va_list args;
        va_start(args, fmt);
        vsnprintf(buf, sizeof(buf), fmt, args);
        va_end(args);
        log.push_back(buf);
    }
    // Composites, models and graphics models share this one counter, so a number in the log names
    // one object until a test resets next. Counting from 1 keeps null apart from real handles.
    UiChHandle Make() { return (UiChHandle)next++; }
};
// The service lambdas capture nothing, so they reach the running test's Fake through this pointer,
// which is valid only between SetUp and TearDown.
Fake* s_fake = nullptr;

unsigned H(UiChHandle h) {
    return (unsigned)(uintptr_t)h;
}

UiChModelServices FakeServices() {
    UiChModelServices s = {};
    s.compositePlayerCreate = [](uint32_t flags, uint32_t resolution, uint32_t appearance, const float*,
                                 UiChHandle* model, float* scale) {
        // The composite takes its number before the model, so a creation yields n and n + 1; the
        // expected logs depend on this order.
        UiChHandle c = s_fake->Make();
        *model = s_fake->Make();
        s_fake->lastAppearance = appearance;
        // The word scale is added only if the caller asks for a scale. The expected logs lack it,
        // which holds the scene model to passing null here.
        s_fake->Add("composite %u flags %u resolution %u appearance %x model %u%s", H(c), flags, resolution,
                    appearance, H(*model), scale ? " scale" : "");
        return c;
    };
    // Body size (slot 5, signed) scales the character by 1 + size / 16;
    // the scale comes out whether or not the change is taken in place.
    s.compositeSetAppearance = [](UiChHandle c, uint32_t appearance, float* scale) {
        s_fake->Add("appearance %u %x", H(c), appearance);
        s_fake->lastAppearance = appearance;
        // The size lies in bits 1 to 4 as a signed nibble: 0x300010 gives 8, read as -8, so scale
        // 0.5; 0x30000e gives 7, so scale 1.4375.
        int32_t size = (int32_t)((appearance >> 1) & 0xF);
        size = size >= 8 ? size - 16 : size;
        if (scale)
            *scale = 1.0f + (float)size / 16;
        // False tells the scene model that the change was not taken, and its answer is to close
        // the composite and build a new one.
        return s_fake->inPlace;
    };
    s.compositeSetItem = [](UiChHandle c, uint32_t id, uint16_t dye, uint8_t tint) {
        s_fake->Add("item %u %u dye %x tint %u", H(c), id, dye, tint);
    };
    s.compositeClearItems = [](UiChHandle c) { s_fake->Add("clear items %u", H(c)); };
    s.compositeSetControlledPlayer = [](UiChHandle c) { s_fake->Add("controlled %u", H(c)); };
    s.uiCharModelEquipSlot = [](UiChHandle c, UiChHandle m, const uint32_t* items, const uint32_t* dyes,
                                uint32_t slot, uint32_t flags) {
        // The whole item array is written out, not just the slot being equipped, so that a test
        // sees what the other slots held at the call.
        std::string held;
        for (uint32_t i = 0; i < UI_CH_MODEL_EQUIP_SLOTS; ++i)
            held += " " + std::to_string(items[i]);
        s_fake->Add("equip %u %u slot %u flags %u dyes %s items%s", H(c), H(m), slot, flags, dyes ? "set" : "none",
                    held.c_str());
    };
    s.compositeClose = [](UiChHandle c) { s_fake->Add("close composite %u", H(c)); };
    s.modelCreate = [](uint32_t file) {
        UiChHandle m = s_fake->Make();
        s_fake->Add("model %u file %u", H(m), file);
        return m;
    };
    s.modelIsLoaded = [](UiChHandle) { return s_fake->loaded; };
    s.modelClose = [](UiChHandle m) { s_fake->Add("close model %u", H(m)); };
    s.modelAttachId = [](UiChHandle) { return 77u; };
    s.modelLink = [](UiChHandle p, uint32_t a, UiChHandle c) { s_fake->Add("link %u %u %u", H(p), a, H(c)); };
    s.modelUnlink = [](UiChHandle p, uint32_t a, UiChHandle c) { s_fake->Add("unlink %u %u %u", H(p), a, H(c)); };
    // The start stays 10 even when the count is 0. A played sequence 0 therefore shows that the
    // scene model chose its fallback and did not use the start blindly.
    s.modelFindSequences = [](UiChHandle, uint32_t id, uint32_t* count, uint32_t* start) {
        *count = s_fake->sequences;
        *start = 10;
        s_fake->Add("find %x", id);
    };
    // A length of 2 seconds makes a phase of 10 hundredths come out as 0.20.
    s.modelSequenceLength = [](UiChHandle, uint32_t) { return 2.0f; };
    s.modelPlaySequence = [](UiChHandle m, uint32_t seq, uint32_t flags) {
        s_fake->Add("play %u seq %u flags %u", H(m), seq, flags);
    };
    s.modelAnimate = [](UiChHandle m, float seconds, std::vector<UiChHandle>* out) {
        s_fake->Add("animate %u %.2f", H(m), seconds);
        // Each step makes new handles, so the numbers in later close lines tell which step's
        // graphics models were let go.
        for (uint32_t i = 0; i < s_fake->animateOut; ++i)
            out->push_back(s_fake->Make());
    };
    s.modelSetMaterialVariant = [](UiChHandle m, uint32_t v) { s_fake->Add("variant %u %u", H(m), v); };
    s.modelSetPositionForward = [](UiChHandle m, const float* p, const float* f) {
        s_fake->Add("place %u %g %g %g fwd %g %g %g", H(m), p[0], p[1], p[2], f[0], f[1], f[2]);
    };
    s.modelGetScale = [](UiChHandle) { return s_fake->scale; };
    s.modelAddTextureId = [](UiChHandle m, uint32_t id) { s_fake->Add("add texture %u %u", H(m), id); };
    s.modelRemoveTextureId = [](UiChHandle m, uint32_t id) { s_fake->Add("remove texture %u %u", H(m), id); };
    // The same handle comes back, so a duplicate has its source's number in the log; the dup line
    // is the only sign that a second reference was taken.
    s.grModelDuplicate = [](UiChHandle g) {
        s_fake->Add("dup %u", H(g));
        return g;
    };
    s.grModelClose = [](UiChHandle g) { s_fake->Add("close gr %u", H(g)); };
    s.grModelsHeight = [](const UiChHandle*, uint32_t count) { return 40.0f * (float)count; };
    // An index past the table fails, which is how a caller learns where the table ends. With the
    // default dyes, index 3 is the first to fail.
    s.dyeColour = [](uint32_t i, uint32_t* c) {
        if (i >= s_fake->dyes.size())
            return false;
        *c = s_fake->dyes[i];
        return true;
    };
    // The id spells out its arguments: chapter 2, profession 5 and type 3 give 2053. The flags
    // repeat the type, so the tint in an item line shows which type it came from.
    s.starterItem = [](uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* id, uint32_t* flags) {
        if (type == 2)
            return false;  // no starter item of this type
        *id = chapter * 1000 + profession * 10 + type;
        *flags = type;
        return true;
    };
    s.random = []() {
        if (s_fake->randoms.empty())
            return 0u;
        const uint32_t r = s_fake->randoms.front();
        s_fake->randoms.pop_front();
        return r;
    };
    return s;
}

class UiChModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fake = &fake;
        // The address of the fixture's own member is handed over, so it must outlive its use. One
        // test replaces a function in services after this call and expects the replacement to be
        // called.
        UiChModelSetServices(&services);
    }
    void TearDown() override {
        // The services are taken away before the Fake they write to. Tests release their models
        // themselves, because closing handles needs both.
        UiChModelSetServices(nullptr);
        s_fake = nullptr;
    }
    // A model with its first appearance, the log then emptied.
    UiChModel* Made(uint32_t appearance) {
        // The count must be raised before the first Release, which stops the program otherwise. On
        // a fresh Fake the composite is 1 and the model 2, and later handles start at 3.
        auto* m = new UiChModel;
        m->AddRef();
        m->SetAppearance(appearance);
        fake.log.clear();
        return m;
    }
    Fake fake;
    UiChModelServices services = FakeServices();
};

using Log = std::vector<std::string>;

TEST_F(UiChModelTest, TheFirstAppearanceBuildsTheCompositeAndStartsTheIdle) {
    fake.randoms = {0, 1};  // the mood's only id, then the second of its two sequences
    auto* m = new UiChModel;
    m->AddRef();
    const float at[3] = {5, 6, 7}, fwd[3] = {1, 0, 0};
    // The position comes back as the last call of SetAppearance, the place line, once there is a
    // model to put there.
    m->SetPosition(at, fwd);  // no model yet: only kept
    m->SetAppearance(0x00300002);
    // Two draws are used: 0 picks the id 8985fc38, then 1 picks the second sequence, 10 + 1 = 11.
    EXPECT_EQ(fake.log, (Log{"composite 1 flags 3 resolution 0 appearance 300002 model 2", "find 8985fc38",
                             "play 2 seq 11 flags 0", "place 2 5 6 7 fwd 1 0 0"}));
    EXPECT_EQ(m->SequenceIndex(), 11u);
    fake.log.clear();
    m->Release();
    EXPECT_EQ(fake.log, (Log{"close composite 1", "close model 2"}));
}

// Handles run on through the test: composite 1 and model 2 first, 3 for the linked model, then 4
// and 5 for the rebuilt pair and 6 for the graphics model of its pose.
TEST_F(UiChModelTest, InPlaceChangesKeepTheModelAndARebuildPosesTheNewOneAtOnce) {
    UiChModel* m = Made(0x100);
    fake.inPlace = true;
    m->SetAppearance(0x102);
    EXPECT_EQ(fake.log, (Log{"appearance 1 102"}));
    EXPECT_EQ(H(m->Model()), 2u);

    // The linked model goes along to the rebuilt one.
    m->Link(900);
    fake.log.clear();
    fake.inPlace = false;
    // One graphics model per step keeps the log to a single close line for the pose.
    fake.animateOut = 1;
    m->SetAppearance(0x200);
    // The linked model is unlinked before its old parent closes and linked again only after the
    // new one is posed. The zero-length animate poses the new model at once, and its output, 6, is
    // closed rather than kept. No position was set, so the defaults are placed.
    EXPECT_EQ(fake.log, (Log{"appearance 1 200", "close composite 1", "composite 4 flags 3 resolution 0 appearance 200 model 5",
                             "unlink 2 77 3", "close model 2", "find 8985fc38", "play 5 seq 10 flags 2",
                             "animate 5 0.00", "link 5 77 3", "place 5 0 0 0 fwd 0 1 0", "close gr 6"}));
    fake.log.clear();
    m->Release();
    // The linked model is unlinked first and closed last, so neither end of the link is closed
    // while it stands.
    EXPECT_EQ(fake.log, (Log{"unlink 5 77 3", "close composite 4", "close model 5", "close model 3"}));
}

TEST_F(UiChModelTest, AFadedCharacterIsNotAnimatedYetItsTimeRuns) {
    struct Case {
        float target, seconds;
        Log calls;
        float current;
    };
    // The fade runs at 4 per second: 0.1 s takes 1 to 0.6, sent as variant 0.6 * 255 = 153, and
    // 0.5 s would take it to -1 but for the clamp. In the first case the target is already met, so
    // no variant is sent.
    const Case cases[] = {
        {1, 0.25f, {"animate 2 0.25", "dup 3", "dup 4"}, 1},
        {0, 0.1f, {"variant 2 153", "animate 2 0.10", "dup 3", "dup 4"}, 0.6f},
        {0, 0.5f, {"variant 2 0"}, 0},  // clamped at the target, then no animation
    };
    for (const Case& c : cases) {
        // Restarting the numbers lets each case expect the same handles, model 2 and graphics
        // models 3 and 4.
        fake.next = 1;
        UiChModel* m = Made(0);
        m->SetTargetVariant(c.target);
        std::vector<UiChHandle> out;
        m->UpdateAnimation(c.seconds, &out);
        EXPECT_EQ(fake.log, c.calls) << c.seconds;
        EXPECT_FLOAT_EQ(m->CurrentVariant(), c.current);
        // The time advances by the full step even in the case where nothing was animated.
        EXPECT_FLOAT_EQ(m->AnimationTime(), c.seconds);
        EXPECT_EQ(out.size(), c.current ? 2u : 0u);
        m->Release();
    }
}

TEST_F(UiChModelTest, RandomPhasesSpreadCharactersStartedTogether) {
    UiChModel* a = Made(0);
    UiChModel* b = Made(0);
    a->RandomizePhase();
    b->RandomizePhase();
    // Filled only after both RandomizePhase calls, since the phase is drawn in the next
    // UpdateAnimation. Drawn earlier, it would find the queue empty and get 0.
    fake.randoms = {10, 49};
    a->UpdateAnimation(0.1f, nullptr);
    b->UpdateAnimation(0.1f, nullptr);
    // Sequence length 2: 10 and 49 hundredths of it.
    EXPECT_EQ(fake.log, (Log{"animate 2 0.20", "animate 4 0.98"}));
    // The phase replaces the step rather than adding to it: 10 / 100 * 2 = 0.2, not 0.3.
    EXPECT_FLOAT_EQ(a->AnimationTime(), 0.2f);
    EXPECT_FLOAT_EQ(b->AnimationTime(), 0.98f);
    fake.log.clear();
    a->UpdateAnimation(0.1f, nullptr);  // once only
    // The step first closes the graphics models kept from the one before, 5 and 6; those of b, 7
    // and 8, are left alone.
    EXPECT_EQ(fake.log, (Log{"close gr 5", "close gr 6", "animate 2 0.10"}));
    a->Release();
    b->Release();
}

TEST_F(UiChModelTest, StarterItemsTakeATableColour) {
    struct Case {
        uint32_t dye;
        std::deque<uint32_t> randoms;
        uint32_t worn;
    };
    // A dye found in the table is worn as it is, without a draw. 0x99 is not there, so a draw
    // picks one, wrapped to the three entries: 4 gives index 1, 0x22, and 2 gives index 2, 0x33.
    const Case cases[] = {{0x22, {}, 0x22}, {0x99, {4}, 0x22}, {0x99, {2}, 0x33}};
    for (const Case& c : cases) {
        fake.next = 1;
        UiChModel* m = Made(0x00500000);  // profession 5
        // Set after Made, whose starting idle would otherwise use up the draw meant for the dye.
        fake.randoms = c.randoms;
        m->EquipStarterItems(2, c.dye);
        char worn[3][48];
        // Type 2 has no starter item and must be passed over without ending the run, so type 3
        // still follows and goes in the third buffer.
        for (uint32_t type : {0u, 1u, 3u})
            snprintf(worn[type == 3 ? 2 : type], sizeof(worn[0]), "item 1 %u dye %x tint %u", 2050 + type, c.worn,
                     type);
        EXPECT_EQ(fake.log, (Log{"clear items 1", worn[0], worn[1], worn[2]})) << c.dye;
        m->Release();
    }
}

TEST_F(UiChModelTest, MoodsFallBackToTheIdle) {
    UiChModel* m = Made(0);
    const uint32_t ids[2] = {0xAA, 0xBB};
    m->SetSequenceAnims(2, 2, ids);
    // The 1 picks the second id, 0xbb, and the 0 its first sequence, 10. The later calls find the
    // queue empty and draw 0.
    fake.randoms = {1, 0};
    m->PlaySequence(2, 0);
    m->PlaySequence(0, 1);  // empty mood: the idle's first id
    fake.sequences = 0;
    m->PlaySequence(3, 0);  // the model has no sequence for it: the first
    // The second argument of PlaySequence arrives as the flags. The last line plays 0 and not 10,
    // as no sequence was found.
    EXPECT_EQ(fake.log, (Log{"find bb", "play 2 seq 10 flags 0", "find 8985fc38", "play 2 seq 10 flags 1",
                             "find 7f6faa22", "play 2 seq 0 flags 0"}));
    m->Release();
}

TEST_F(UiChModelTest, HeightRangeFromTheSmallestAndLargestBodies) {
    UiChModel* m = Made(0x00300006);  // body size 3
    // The 9s make sure that zeros are written when there is nothing to measure, not merely left in
    // place.
    float range[2] = {9, 9}, height = 9;
    m->GetHeightRange(range, &height);  // nothing animated yet
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(height, 0);
    // A step of no time still yields the graphics models that the height is measured from.
    m->UpdateAnimation(0, nullptr);
    fake.log.clear();
    m->GetHeightRange(range, &height);
    // The smallest and largest sizes are tried and then the character's own is set again, so
    // measuring leaves the appearance as it was. The composite refuses changes in place here, yet
    // nothing is rebuilt, as only the scale is wanted.
    EXPECT_EQ(fake.log, (Log{"appearance 1 300010", "appearance 1 30000e", "appearance 1 300006"}));
    // Two models of 40, scale 2: sizes -8 and 7 scale by 0.5 and 1.4375.
    EXPECT_FLOAT_EQ(height, 80);
    // The model's own scale is divided out before the body's is applied: 80 / 2 * 0.5 = 20, and 80
    // / 2 * 1.4375 = 57.5.
    EXPECT_FLOAT_EQ(range[0], 20);
    EXPECT_FLOAT_EQ(range[1], 57.5f);
    // A model scale of 0 or less (or not a number) frames nothing: no
    // negative or infinite heights reach the camera.
    for (float scale : {0.0f, -2.0f, -0.0f, std::nanf("")}) {
        fake.scale = scale;
        range[0] = range[1] = 9;
        m->GetHeightRange(range, &height);
        EXPECT_EQ(range[0], 0) << scale;
        EXPECT_EQ(range[1], 0) << scale;
        // The measured height does not pass through the scale, so it stays at 80 while the range
        // falls to 0.
        EXPECT_FLOAT_EQ(height, 80) << scale;
    }
    m->Release();
}

TEST_F(UiChModelTest, LinksHighlightAndTheControlledCharacter) {
    UiChModel* m = Made(0);
    fake.loaded = false;
    // The model is created before it can be asked whether it is loaded, so dropping it means
    // closing handle 3. No link is left behind, and the next Link is allowed.
    m->Link(901);  // not loaded: dropped
    fake.loaded = true;
    m->Link(902);
    m->SetHighlight(true);
    m->UpdateHighlight();
    m->SetHighlight(false);
    m->UpdateHighlight();
    m->MakeControlled();
    // In the texture lines the 4 is a texture id, which only happens to equal the handle of the
    // linked model.
    EXPECT_EQ(fake.log, (Log{"model 3 file 901", "close model 3", "model 4 file 902", "link 2 77 4",
                             "add texture 2 4", "remove texture 2 4", "controlled 1"}));
    fake.log.clear();
    m->Release();
    // A controlled character first hands over null, shown as 0, so that its composite is no longer
    // the controlled one when it closes.
    EXPECT_EQ(fake.log, (Log{"controlled 0", "unlink 2 77 4", "close composite 1", "close model 2", "close model 4"}));
}

// The slot equipping takes every slot's item (a two-handed item fills both
// hands), so each stored value goes along with the one equipped.
TEST_F(UiChModelTest, EquippingASlotHandsOverEverySlotsItem) {
    UiChModel* m = Made(0);
    m->EquipSlot(501, 0);
    m->EquipSlot(502, 1);
    m->EquipSlot(700, 8);
    EXPECT_EQ(fake.log, (Log{"equip 1 2 slot 0 flags 0 dyes none items 501 0 0 0 0 0 0 0 0",
                             "equip 1 2 slot 1 flags 0 dyes none items 501 502 0 0 0 0 0 0 0",
                             "equip 1 2 slot 8 flags 0 dyes none items 501 502 0 0 0 0 0 0 700"}));
    m->Release();
}

TEST_F(UiChModelTest, AnAppearanceTheCompositesCannotBuildLeavesNoModel) {
    UiChModel* m = Made(0x100);
    // The composites refuse this appearance, in place and anew.
    services.compositePlayerCreate = [](uint32_t, uint32_t, uint32_t, const float*, UiChHandle* model, float*) {
        *model = s_fake->Make();
        // A model is handed out although the composite is null, so the caller has to close model 3
        // itself.
        s_fake->Add("refused, model %u", H(*model));
        return (UiChHandle) nullptr;
    };
    m->SetAppearance(0xDEAD);
    // The old model 2 stays until the new build has been tried, then is closed too, so a refusal
    // keeps neither the old character nor half of a new one.
    EXPECT_EQ(fake.log, (Log{"appearance 1 dead", "close composite 1", "refused, model 3", "close model 3",
                             "close model 2"}));
    EXPECT_EQ(m->Model(), nullptr);
    EXPECT_EQ(m->Composite(), nullptr);
    // Without a model there is nothing to animate, measure or draw.
    std::vector<UiChHandle> out;
    // With no model this must return without calling the services on a null handle.
    m->UpdateAnimation(0.5f, &out);
    float range[2] = {1, 1}, height = 1;
    m->GetHeightRange(range, &height);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(height, 0);
    m->Release();
}

using UiChModelDeathTest = UiChModelTest;

TEST_F(UiChModelDeathTest, ProgramErrorsStop) {
    // This style starts the test program anew for each child and runs the test up to the
    // statement, instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UiChModel* m = Made(0);
    EXPECT_DEATH(m->SetSequenceAnims(7, 0, nullptr), "sequence < arrsize");
    // This link is made outside the death statement, so it exists in the child as well, and the
    // second Link there is the one that stops.
    m->Link(5);
    EXPECT_DEATH(m->Link(6), "!m_linked");
    EXPECT_DEATH(
        {
            UiChModel bare;
            bare.ClearItems();
        },
        "m_composite");
    // The statements die in child processes, so this process still holds its model and has to
    // release it.
    m->Release();
    EXPECT_DEATH(
        {
            auto* fresh = new UiChModel;
            fresh->Release();
        },
        "prevCount");
}

}  // namespace
