// Id objects, residency and shader constants.
#include "engine/gr/grid.h"
#include "engine/gr/tests/grtest.h"
#include "tests/support/testlog.h"

namespace {

using GrIds = GrTest;

// Lets a death test see what the log says before the end.
void StderrSink(int severity, const char16_t* text) {
    // Death tests match their pattern against what the dying process wrote to stderr, so the log
    // has to go there. The temporary string from Narrow lives until the end of the full
    // expression, long enough for fprintf to read it.
    fprintf(stderr, "%d:%s\n", severity, Narrow(text).c_str());
}

// The base constructor registers the object under the given type, so it has its id as soon as it
// is built, and deleting it gives the id back.
class PixelProgram : public CIGrIdObject {
public:
    PixelProgram() : CIGrIdObject(GR_ID_PIXEL_PROGRAM) {}
};

class Geometry : public CIGrIdObject {
public:
    Geometry() : CIGrIdObject(GR_ID_GEOMETRY) {}
};

TEST_F(GrIds, IdsStartAtOneAndTheLastFreedIsReusedFirst) {
    // No other test makes objects of this type.
    PixelProgram* a = new PixelProgram;
    PixelProgram* b = new PixelProgram;
    PixelProgram* c = new PixelProgram;
    EXPECT_EQ(a->m_id, 1u);
    EXPECT_EQ(b->m_id, 2u);
    EXPECT_EQ(c->m_id, 3u);
    EXPECT_EQ(IGrIdObjectFromId(GR_ID_PIXEL_PROGRAM, 2), b);
    // The order of the deletes matters: c goes last, so its id 3 is the one the next object
    // receives, not 1 or 2.
    delete a;
    delete b;
    delete c;
    // Checked before d is made, because d takes id 3 again and would make it live.
    EXPECT_FALSE(IGrIdIsLive(GR_ID_PIXEL_PROGRAM, 3));
    PixelProgram* d = new PixelProgram;
    EXPECT_EQ(d->m_id, 3u);
    delete d;
}

TEST_F(GrIds, ObjectsRegisteredLaterTakeTheirIdThen) {
    // Built without a type, the object belongs to no id table yet: its id is DDI_INVALID_ID and
    // its type is DDI_IDS.
    CIGrIdObject* object = new CIGrIdObject;
    EXPECT_EQ(object->m_id, DDI_INVALID_ID);
    EXPECT_EQ(object->m_type, (uint32_t)DDI_IDS);
    IGrIdObjectRegister(object, GR_ID_SHADER);
    EXPECT_NE(object->m_id, DDI_INVALID_ID);
    EXPECT_EQ(IGrIdObjectFromId(GR_ID_SHADER, object->m_id), object);
    // The id is copied first because the release resets m_id, and the old number is still needed
    // to ask whether it is live.
    uint32_t id = object->m_id;
    IGrIdObjectRelease(object);
    EXPECT_EQ(object->m_id, DDI_INVALID_ID);
    EXPECT_EQ(object->m_type, (uint32_t)DDI_IDS);
    EXPECT_FALSE(IGrIdIsLive(GR_ID_SHADER, id));
    delete object;
}

// Only the devices that the back end told about an object hear of its
// release, in the queue that goes first.
TEST_F(GrIds, ReleasesReachExactlyTheDevicesHoldingTheId) {
    HGrDevice devices[3] = {Create(), Create(), Create()};
    auto* held = new Geometry;
    auto* unheld = new Geometry;
    uint32_t heldId = held->m_id;
    // The back end marks what it uploads through up-call 18.
    Up(devices[0])->idSetHeld(Id(devices[0]), GR_ID_GEOMETRY, heldId);
    Up(devices[2])->idSetHeld(Id(devices[2]), GR_ID_GEOMETRY, heldId);
    EXPECT_TRUE(IGrIdIsHeld(Id(devices[2]), GR_ID_GEOMETRY, heldId));
    EXPECT_FALSE(IGrIdIsHeld(Id(devices[1]), GR_ID_GEOMETRY, heldId));
    // No device was marked as holding this id, so its release must add no record. If it did, the
    // counts below would be too high.
    delete unheld;
    delete held;
    EXPECT_FALSE(IGrIdIsHeld(Id(devices[0]), GR_ID_GEOMETRY, heldId));
    struct Case {
        int device;
        bool release;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        rec.Clear();
        // The present gives every device something to flush. Device 1 then yields exactly one
        // record, which shows that the flush ran and that no release was queued, while devices 0
        // and 2 yield the release and then the present.
        IGrCmdWriter(IGrDeviceAllocCommand(Id(devices[c.device]), GR_QUEUE_DEFAULT, 12), 12, DDI_CMD_PRESENT).U32(0);
        GrDeviceFlushCommands(devices[c.device]);
        std::vector<RecRecord> records = rec.Records();
        ASSERT_EQ(records.size(), c.release ? 2u : 1u) << c.device;
        if (c.release) {
            EXPECT_EQ(records[0].type, (uint32_t)DDI_CMD_RELEASE_ID);
            EXPECT_EQ(records[0].Field("idType"), (uint32_t)GR_ID_GEOMETRY);
            EXPECT_EQ(records[0].Field("id"), heldId);
        }
    }
    for (HGrDevice device : devices)
        HandleClose(device);
}

TEST_F(GrIds, PrefetchTakesMaskedIdsAndEveryLaterFlushSendsTheSet) {
    HGrDevice device = Create();
    uint32_t id = Id(device);
    // Bit i of the mask selects ids[i], and a chosen id sets bit id % 32 of word id / 32. Mask
    // 0b101 over {1, 2, 3} takes 1 and 3, giving 0b1010. In the second case the invalid id is
    // skipped, 40 sets bit 8 and 33 sets bit 1 of word 1, giving 0x102. In the third, ids 0 to 39
    // without 5 leave bit 5 of word 0 clear and count 39.
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t mask;
        std::vector<uint32_t> expected;  // the words of the set
        uint32_t count;
    } cases[] = {
        {{1, 2, 3}, 0b101, {0b1010}, 2},
        {{40, DDI_INVALID_ID, 33}, 0b111, {0, 0x102}, 2},
        // 32 ids or more are all taken whatever the mask.
        {[] {
             std::vector<uint32_t> v;
             for (uint32_t i = 0; i < 40; ++i)
                 v.push_back(i == 5 ? DDI_INVALID_ID : i);
             return v;
         }(),
         0, {0xFFFFFFDF, 0xFF}, 39},
        // Nothing new: the words still go, all clear.
        {{}, 0, {0, 0}, 0},
    };
    // The cases share one device and run in order. The empty last case depends on the earlier
    // flushes having cleared the set, or old bits would show in its words.
    for (const Case& c : cases) {
        rec.Clear();
        IGrIdPrefetch(id, (uint32_t)c.ids.size(), c.ids.data(), c.mask, 2.0f);
        EXPECT_EQ(IGrIdGetPrefetchCount(id), c.count);
        GrDeviceFlushCommands(device);
        std::vector<RecRecord> records = rec.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].type, (uint32_t)DDI_CMD_PREFETCH);
        std::vector<uint32_t> words = records[0].words;
        // Only the leading words are compared: a longer set is cut to the expected length, and a
        // shorter one is padded with zeros.
        words.resize(c.expected.size());
        EXPECT_EQ(words, c.expected);
        EXPECT_EQ(IGrIdGetPrefetchCount(id), 0u);
    }
    // The public form flushes at once.
    HGrTexture textures[2] = {TestTextureCreate(), TestTextureCreate()};
    rec.Clear();
    GrDevicePrefetchTextures(device, 2, textures);
    ASSERT_EQ(rec.Records().size(), 1u);
    RecRecord prefetch = rec.Records()[0];
    for (HGrTexture texture : textures) {
        uint32_t textureId = IGrTextureGetId(TextureObject(texture));
        // Guards the index on the next line. Texture id 33, for example, needs word 1, so the set
        // must have at least two words.
        ASSERT_LT(textureId / 32, prefetch.words.size());
        EXPECT_TRUE(prefetch.words[textureId / 32] & (1u << (textureId % 32)));
        HandleClose(texture);
    }
    rec.Clear();
    GrDevicePrefetchTextures(device, 0, nullptr);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_DEATH(IGrIdPrefetch(id, 0, nullptr, 0, -1.0f), "depth >= 0");
    HandleClose(device);
}

TEST_F(GrIds, TextureUpdatesGoToTheDevicesHoldingTheTexture) {
    HGrDevice a = Create(), b = Create();
    HGrTexture texture = TestTextureCreate();
    uint32_t textureId = IGrTextureGetId(TextureObject(texture));
    Up(b)->idSetHeld(Id(b), GR_ID_TEXTURE, textureId);
    const uint32_t region[4] = {1, 2, 30, 40};
    IGrIdTextureUpdated(textureId, region);
    // Device a was never marked as holding the texture, so its flush has nothing to send and makes
    // no back end call at all.
    GrDeviceFlushCommands(a);
    EXPECT_TRUE(rec.calls.empty());
    GrDeviceFlushCommands(b);
    ASSERT_EQ(rec.Records().size(), 1u);
    RecRecord update = rec.Records()[0];
    EXPECT_EQ(update.type, (uint32_t)DDI_CMD_TEXTURE_UPDATE);
    EXPECT_EQ(update.Field("texture"), textureId);
    EXPECT_EQ(update.Field("region[3]"), 40u);
    HandleClose(texture);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(GrIds, ShaderConstantsGetOneSlotPerName) {
    uint32_t first = GrMatConstGetIndex("IdsTestFirst");
    EXPECT_EQ(GrMatConstGetIndex("IdsTestFirst"), first);
    uint32_t second = IGrMatConstRegister("IdsTestSecond", 4);
    // New names take the next slot in sequence, so this holds only while nothing else registers a
    // constant between the two calls.
    EXPECT_EQ(second, first + 1);
    EXPECT_STREQ(IGrMatConstGetName(second), "IdsTestSecond");
    EXPECT_STREQ(IGrMatConstGetName(100000), "");
    {
        LogCapture log;
        // A second registration keeps the slot, logs the mismatch and leaves the smaller register
        // count. 4 then 2 leaves 2, and 2 then 3 stays at 2, which is why the second message names
        // 2 as the count already specified.
        EXPECT_EQ(IGrMatConstRegister("IdsTestSecond", 2), second);
        EXPECT_EQ(IGrMatConstRegister("IdsTestSecond", 3), second);
        EXPECT_EQ(IGrMatConstGetRegisters("IdsTestSecond"), 2u);
        ASSERT_EQ(s_logged.size(), 2u);
        EXPECT_EQ(s_logged[0], "2:Constant IdsTestSecond already specified as 4 registers not 2.");
        EXPECT_EQ(s_logged[1], "2:Constant IdsTestSecond already specified as 2 registers not 3.");
    }
    // The back end reaches the same registry through the table.
    const DdiUpcalls* up = IGrGetUpcalls();
    EXPECT_EQ(up->matConstRegister("IdsTestFirst", 1), first);
    EXPECT_STREQ(up->matConstGetName(first), "IdsTestFirst");
}

TEST_F(GrIds, Fatal) {
    Geometry* geometry = new Geometry;
    // The statement runs in a child process, so the sink installed there does not replace the one
    // in this process, and geometry stays usable for the checks that follow.
    EXPECT_DEATH(
        {
            LogSinkInstall(StderrSink);
            IGrIdObjectFromId(GR_ID_GEOMETRY, 0);
        },
        "Dereferenced id object of type 4 is null.\n+Assertion: ptr");
    EXPECT_DEATH(IGrIdObjectFromId(GR_ID_GEOMETRY, 100000), "index < m_refArray.Count\\(\\)");
    // The constructor has already registered geometry, and an object may hold only one id at a
    // time.
    EXPECT_DEATH(IGrIdObjectRegister(geometry, GR_ID_GEOMETRY), "m_id == DDI_INVALID_ID");
    EXPECT_DEATH(IGrIdSetHeld(1, DDI_IDS, 1), "type < DDI_IDS");
    // A handle whose object is of another type.
    void* handle = HandleCreate(geometry, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
    // The handle is made and looked up with the same texture key, so what fails is the type stored
    // in the object: the geometry type, 4, where the texture type, 10, is wanted.
    EXPECT_DEATH(
        {
            LogSinkInstall(StderrSink);
            IGrIdObjectFromHandle(handle, GR_KEY_TEXTURE, GR_ID_TEXTURE);
        },
        "Unexpected type on id object.  Expected 10, got 4.\n+Assertion: ptr->m_type == type");
    HandleClose(handle);
}

}  // namespace
