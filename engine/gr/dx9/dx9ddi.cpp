// The entry of the Direct3D 9 back end: one thread, a table of device
// contexts, and a walk over the core's records that hands each to the
// handler of its type. The small handlers that only store state live here.
#include <cmath>
#include <thread>

#include "base/os/oswindow.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/ddientry.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

// A default-constructed id means that no thread is bound. DdiExecute binds the first caller and
// asserts that later calls come from the same thread, until ShortenTable clears the id again.
std::thread::id s_threadId;
// Indexed by device index, with null for an index that has no context. The table owns its
// contexts: CmdCreate allocates them and CmdDestroy deletes them.
TArray<DxContext*> s_contexts;

struct DxCmdEntry {
    DxCmdProc proc;
    uint32_t minBytes;  // what the handler reads
};

// Fits a handler that needs only context and record to the table's three-argument form. The assert
// here is what lets those handlers use the context without a null test of their own.
template <uint32_t (*Handler)(DxContext*, const uint8_t*)>
uint32_t WithContext(uint32_t, DxContext* context, const uint8_t* record) {
    ASSERT(context);
    return Handler(context, record);
}

// Makes room for the index; new slots are empty.
void GrowTable(uint32_t deviceIndex) {
    uint32_t count = s_contexts.Count();
    if (count > deviceIndex)
        return;
    // Index 2 on a table of one slot gives three slots, of which 1 and 2 are cleared below. A null
    // slot is how the rest of the code recognises an index without a context.
    s_contexts.SetCount(deviceIndex + 1);
    for (uint32_t i = count; i < s_contexts.Count(); ++i)
        s_contexts[i] = nullptr;
}

// Drops empty slots from the end of the table; an empty table lets the next
// caller, on any thread, become the bound one.
void ShortenTable() {
    // Slots are cut only from the end, so a live context keeps its index: {A, null, B, null}
    // shrinks to three slots and the gap at 1 stays.
    uint32_t count = s_contexts.Count();
    while (count && !s_contexts[count - 1])
        --count;
    s_contexts.SetCount(count);
    if (!count)
        s_threadId = std::thread::id();
}

uint32_t CmdUnknown(uint32_t, DxContext*, const uint8_t*) {
    return DDI_RESULT_UNKNOWN_COMMAND;
}

// These types are valid only as inner records of a batch. The walk steps over a batch by its total
// size, so reaching this handler means the record stood on its own.
uint32_t CmdOutsideBatch(uint32_t, DxContext*, const uint8_t*) {
    FATAL("Encountered draw command outside of draw batch");
}

uint32_t CmdCreate(uint32_t deviceIndex, DxContext* existing, const uint8_t* record) {
    ASSERT(!existing);
    const DdiUpcalls* upcalls = DxCmdAddress<const DdiUpcalls>(record, DDI_CREATE_DEVICE_UPCALLS);
    ASSERT(upcalls);
    // DdiExecute has already grown the table, but a destroy earlier in the same buffer may have
    // shortened it again.
    GrowTable(deviceIndex);
    auto* context = new DxContext;
    context->deviceIndex = deviceIndex;
    // The table of upcalls is copied, so the caller's structure need not outlive the call.
    context->upcalls = *upcalls;
    // The slot is filled before the context is set up, so a lookup by index made during the set-up
    // finds it. It also stays filled after a failure, which leaves a later destroy something to
    // free.
    s_contexts[deviceIndex] = context;
    // A context whose device part fails stays, without window or device.
    return DxContextInit(context, record);
}

uint32_t CmdDestroy(uint32_t deviceIndex, DxContext* context, const uint8_t*) {
    ASSERT(context);
    // The context is taken apart while its slot still points to it, so lookups by index work until
    // the delete.
    uint32_t result = DxContextDestroy(context);
    delete context;
    s_contexts[deviceIndex] = nullptr;
    // This can cut the table below deviceIndex and unbind the thread. The walk therefore checks
    // the index against the table again before each record.
    ShortenTable();
    return result;
}

// Adapter and mode queries need no context; made before any device exists,
// they leave no thread bound.
uint32_t CmdGetAdapter(uint32_t, DxContext*, const uint8_t* record) {
    uint32_t result = DxCmdGetAdapter(record);
    // DdiExecute bound the thread and made a slot before it got here. With no device in the table,
    // this undoes both.
    ShortenTable();
    return result;
}

uint32_t CmdGetMode(uint32_t, DxContext*, const uint8_t* record) {
    uint32_t result = DxCmdGetMode(record);
    ShortenTable();
    return result;
}

uint32_t AdapterName(DxContext* context, const uint8_t* record) {
    uint32_t* answer = DxCmdAddress<uint32_t>(record, DDI_DEVICE_INFO_LACKS_CAP);
    uint32_t chars = DxCmdU32(record, DDI_DEVICE_INFO_CAPACITY);
    char16_t* text = DxCmdAddress<char16_t>(record, DDI_DEVICE_INFO_TEXT);
    // The compat flag affects this answer only; the name below is copied whether or not it is set.
    // Both pointers in the record are optional.
    if (answer)
        *answer = context->adapter.compatFlags & COMPAT_NO_ADAPTER_NAME ? 0 : 1;
    if (text && chars)
        StrCopy(text, context->adapter.vendorName, chars);
    return DDI_RESULT_OK;
}

uint32_t GetWindow(DxContext* context, const uint8_t* record) {
    // On this path the caller's answer is left unwritten.
    if (!DxGetDirect3D())
        return DDI_RESULT_NO_D3D;
    void** answer = DxCmdAddress<void*>(record, DDI_GET_WINDOW_WINDOW);
    if (answer)
        *answer = context->devWindow;
    return DDI_RESULT_OK;
}

bool Finite(const float* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

// Haze runs from a start distance to a larger end; an end of 0, one not past
// the start, or distances too far apart for single precision turn it off.
uint32_t Haze(DxContext* context, const uint8_t* record) {
    uint32_t color = DxCmdU32(record, DDI_HAZE_COLOR);
    float start = DxCmdF32(record, DDI_HAZE_START);
    float end = DxCmdF32(record, DDI_HAZE_END);
    float params[4] = {start, end, 0.0f, 0.0f};
    // A NaN in either distance fails the comparison and so turns haze off. An end of 0 counts as
    // off even when the start is negative.
    bool on = end != 0.0f && end > start;
    if (on) {
        // A start of 100 and an end of 300 give 0.005 and 1.5. The expression 1.5 - distance *
        // 0.005 is then 1 at the start and 0 at the end.
        params[2] = 1.0f / (end - start);
        params[3] = end / (end - start);
        // Catches an infinite distance, and a gap so small that its reciprocal overflows.
        on = Finite(params, 4);
    }
    // Turning haze off leaves the last parameters and colour in place, so hazeOn has to be tested
    // before they are used.
    context->hazeOn = on;
    if (!on)
        return DDI_RESULT_OK;
    memcpy(context->hazeParams, params, sizeof(params));
    const float scale = 0.003921569f;
    // The word holds red, green and blue from bit 16 down, and its top byte is ignored here:
    // 0x00FF8000 becomes about 1.0, 0.5 and 0.0. The fourth component is fixed at 1.
    context->hazeColor[0] = (float)(color >> 16 & 0xFF) * scale;
    context->hazeColor[1] = (float)(color >> 8 & 0xFF) * scale;
    context->hazeColor[2] = (float)(color & 0xFF) * scale;
    context->hazeColor[3] = 1.0f;
    context->hazeColorWord = color;
    return DDI_RESULT_OK;
}

uint32_t HazeHeight(DxContext* context, const uint8_t* record) {
    // With this flag the record is ignored altogether, and hazeHeightOn keeps the value it had.
    if (context->adapter.compatFlags & COMPAT_NO_HAZE_HEIGHT)
        return DDI_RESULT_OK;
    float low = DxCmdF32(record, DDI_HAZE_HEIGHT_LOW);
    float high = DxCmdF32(record, DDI_HAZE_HEIGHT_HIGH);
    float height[4] = {low, 0.0f, 0.0f, 0.0f};
    bool on = high > low;
    if (on) {
        // A low of 10 and a high of 30 give 0.025, 0.05 and 1.5 in the last three components.
        height[1] = 1.0f / (2.0f * (high - low));
        height[2] = 1.0f / (high - low);
        height[3] = high / (high - low);
        on = Finite(height, 4);
    }
    context->hazeHeightOn = on;
    if (on)
        memcpy(context->hazeHeight, height, sizeof(height));
    return DDI_RESULT_OK;
}

// The record's colours are red, green, blue; the slot keeps that order.
uint32_t Light(DxContext* context, const uint8_t* record) {
    uint32_t slot = DxCmdU32(record, DDI_LIGHT_SLOT);
    // The slot comes from the record and indexes a fixed array, so it is checked before the
    // reference is taken.
    ASSERT(slot < DX_LIGHTS);
    DxLight& light = context->lights[slot];
    light.type = DxCmdU32(record, DDI_LIGHT_TYPE);
    for (uint32_t i = 0; i < 3; ++i) {
        light.position[i] = DxCmdF32(record, DDI_LIGHT_POSITION + 4 * i);
        light.diffuse[i] = DxCmdF32(record, DDI_LIGHT_DIFFUSE + 4 * i);
        light.ambient[i] = DxCmdF32(record, DDI_LIGHT_AMBIENT + 4 * i);
    }
    light.diffuse[3] = 0.0f;
    light.ambient[3] = 0.0f;
    float range = DxCmdF32(record, DDI_LIGHT_FAR);
    // Attenuation uses the distance as sent, so 64 gives 0.5. The cap on the next line applies to
    // the stored range only.
    light.attenuation = 32.0f / range;
    light.range = range > DX_LIGHT_MAX_RANGE ? DX_LIGHT_MAX_RANGE : range;
    return DDI_RESULT_OK;
}

uint32_t ReleaseId(DxContext* context, const uint8_t* record) {
    struct {
        uint32_t type;
        uint32_t id;
    } cmd = {DxCmdU32(record, DDI_RELEASE_ID_TYPE), DxCmdU32(record, DDI_RELEASE_ID_ID)};
    // The type selects which of the four release functions gets the id.
    switch (cmd.type) {
    case GR_ID_GEOMETRY:
        DxGeosetRelease(context, cmd.id);
        break;
    case GR_ID_SHADER:
        DxShaderRelease(context, cmd.id);
        break;
    case GR_ID_TEXTURE:
        DxTextureRelease(context, cmd.id);
        break;
    case GR_ID_PERF_GRAPH:
        DxPerfGraphRelease(context, cmd.id);
        break;
    default:
        ASSERT_SWITCH(cmd.type);
    }
    return DDI_RESULT_OK;
}

uint32_t PrefetchTextures(DxContext* context, const uint8_t* record) {
    // Without a working device the request is dropped and still counts as done.
    if (!context->device || context->devLost)
        return DDI_RESULT_OK;
    return DxTexturesTouch(context, record);
}

// A lost device keeps nothing of what it would refresh.
uint32_t UpdateTexture(DxContext* context, const uint8_t* record) {
    if (context->devLost) {
        DxTextureRelease(context, DxCmdU32(record, DDI_TEXTURE_UPDATE_TEXTURE));
        return DDI_RESULT_OK;
    }
    // The lost test comes first, so a context that is lost because its device could not be made
    // releases the texture instead of ending here.
    if (!context->device)
        return DDI_RESULT_OK;
    return DxTextureUpdate(context, record);
}

// The draw batch steps over its inner records; a lost device or a driver
// error inside an open scene skips it.
uint32_t DrawBatch(DxContext* context, const uint8_t* record) {
    // Returning early also passes over the inner records, since DdiExecuteCommand has already set
    // the step to the size of the whole batch.
    if ((context->devLost || context->driverError) && context->inScene)
        return DDI_RESULT_OK;
    return DxDrawBatch(context, record);
}

constexpr uint32_t DX_CMD_TYPES = 35;

// The record type is the index, so the order of the entries must follow the type numbers. The
// table is not const because IDxSetCommandForTest replaces handlers in it.
DxCmdEntry s_commands[DX_CMD_TYPES] = {
    {WithContext<DxCmdClear>, DDI_CLEAR_BYTES},                // 0
    {WithContext<DxCmdClipPlanes>, DDI_CLIP_PLANES_PLANES},    // 1
    {WithContext<DxCmdDestroyWindow>, DDI_HEADER_BYTES},       // 2
    {WithContext<DxCmdCopyBackBuffer>, DDI_COPY_BACK_BUFFER_BYTES},  // 3
    {WithContext<DxCmdCursor>, DDI_CURSOR_BYTES},              // 4
    {CmdDestroy, DDI_HEADER_BYTES},                            // 5
    {WithContext<DxCmdDisableCaps>, DDI_DISABLE_CAPS_BYTES},   // 6
    {WithContext<AdapterName>, DDI_DEVICE_INFO_BYTES},         // 7
    {WithContext<GetWindow>, DDI_GET_WINDOW_BYTES},            // 8
    {WithContext<Haze>, DDI_HAZE_BYTES},                       // 9
    {WithContext<HazeHeight>, DDI_HAZE_HEIGHT_BYTES},          // 10
    {WithContext<DxCmdWindow>, DDI_WINDOW_BYTES},              // 11
    {CmdCreate, DDI_CREATE_DEVICE_BYTES},                      // 12
    {WithContext<DxCmdReset>, DDI_RESET_BYTES},                // 13
    {WithContext<DxCmdPerfOverlay>, DDI_PERF_OVERLAY_BYTES},   // 14
    {WithContext<DxCmdPresent>, DDI_PRESENT_BYTES},            // 15
    {WithContext<DxCmdCapture>, DDI_CAPTURE_BYTES},            // 16
    {WithContext<DxCmdValidate>, DDI_VALIDATE_BYTES},          // 17
    {WithContext<DxCmdRenderTarget>, DDI_RENDER_TARGET_BYTES}, // 18
    {CmdUnknown, DDI_HEADER_BYTES},                            // 19
    {WithContext<DxCmdViewport>, DDI_VIEWPORT_BYTES},          // 20
    {WithContext<DrawBatch>, DDI_DRAW_BATCH_BYTES},            // 21
    {CmdOutsideBatch, DDI_HEADER_BYTES},                       // 22
    {CmdOutsideBatch, DDI_HEADER_BYTES},                       // 23
    {CmdOutsideBatch, DDI_HEADER_BYTES},                       // 24
    {CmdUnknown, DDI_HEADER_BYTES},                            // 25
    {CmdGetAdapter, DDI_ENUM_ADAPTER_BYTES},                   // 26
    {CmdGetMode, DDI_ENUM_MODE_BYTES},                         // 27
    {WithContext<ReleaseId>, DDI_RELEASE_ID_BYTES},            // 28
    {WithContext<Light>, DDI_LIGHT_BYTES},                     // 29
    {WithContext<DxCmdPerfGraph>, DDI_PERF_GRAPH_VALUES},      // 30
    {CmdUnknown, DDI_HEADER_BYTES},                            // 31
    {WithContext<DxShaderValidate>, DDI_VALIDATE_MATERIAL_BYTES},  // 32
    {WithContext<PrefetchTextures>, DDI_PREFETCH_BITS},        // 33
    {WithContext<UpdateTexture>, DDI_TEXTURE_UPDATE_BYTES},    // 34
};

}  // namespace

// Nonzero while DxDeviceUpdate or DxContextDestroy runs. Both assert that it is zero on entry, so
// neither may be entered from inside the other, and each path out must clear it.
uint32_t s_updating = 0;

// The step is stored before anything can return, so the walk can pass over a record of unknown
// type. A batch with a header size of 16 and 400 batch bytes advances by 400.
uint32_t DdiExecuteCommand(uint32_t deviceIndex, DxContext* context, const uint8_t* record, uint32_t* outSize) {
    uint32_t size = DxCmdU32(record, DDI_HEADER_SIZE);
    uint32_t type = DxCmdU32(record, DDI_HEADER_TYPE);
    *outSize = type == DDI_CMD_DRAW_BATCH ? DxCmdU32(record, DDI_DRAW_BATCH_BATCH_BYTES) : size;
    if (type >= DX_CMD_TYPES)
        return DDI_RESULT_UNKNOWN_COMMAND;
    const DxCmdEntry& entry = s_commands[type];
    // The handler's minimum is held against the header's own size, for a batch as well.
    ASSERT(size >= entry.minBytes);
    return entry.proc(deviceIndex, context, record);
}

// Each record overwrites the result, so the caller gets the outcome of the last one and an earlier
// failure does not stop the walk. An empty buffer returns OK, yet it still binds the thread and
// grows the table.
uint32_t DdiExecute(uint32_t deviceIndex, uint32_t bytes, const void* records) {
    std::thread::id threadId = std::this_thread::get_id();
    if (s_threadId == std::thread::id())
        s_threadId = threadId;
    else
        ASSERT(s_threadId == threadId);
    GrowTable(deviceIndex);
    ASSERT(deviceIndex < s_contexts.Count());

    // The value returned here is handed back after the walk, so the caller's setting survives the
    // call.
    unsigned precision = OsFpuSetPrecision(0);
    uint32_t result = DDI_RESULT_OK;
    const uint8_t* at = static_cast<const uint8_t*>(records);
    while (bytes) {
        // Every record is whole and inside the buffer, a batch with all its
        // inner records, so no walk can run on past the end.
        ASSERT(bytes >= DDI_HEADER_BYTES);
        uint32_t size = DxCmdU32(at, DDI_HEADER_SIZE);
        // A size of zero would keep the walk on the same record for ever. Sizes must also be
        // multiples of four, so 18 is refused.
        ASSERT(size >= DDI_HEADER_BYTES && !(size & 3) && size <= bytes);
        if (DxCmdU32(at, DDI_HEADER_TYPE) == DDI_CMD_DRAW_BATCH) {
            ASSERT(size >= DDI_DRAW_BATCH_BYTES);
            uint32_t total = DxCmdU32(at, DDI_DRAW_BATCH_BATCH_BYTES);
            ASSERT(total >= DDI_DRAW_BATCH_BYTES && !(total & 3) && total <= bytes);
        }
        // A create or destroy earlier in the buffer changes the slot.
        DxContext* context = deviceIndex < s_contexts.Count() ? s_contexts[deviceIndex] : nullptr;
        uint32_t outSize;
        result = DdiExecuteCommand(deviceIndex, context, at, &outSize);
        // A lost device or a skipped record is not reported to the caller as a failure.
        if (result == DDI_RESULT_LOST || result == DDI_RESULT_SKIPPED)
            result = DDI_RESULT_OK;
        at += outSize;
        // This cannot wrap, because both kinds of size were checked against the bytes left.
        bytes -= outSize;
    }
    OsFpuSetPrecision(precision);
    return result;
}

// Returns null both for an index past the table and for an empty slot. The table keeps ownership
// of what it returns.
DxContext* IDxContextGet(uint32_t deviceIndex) {
    return deviceIndex < s_contexts.Count() ? s_contexts[deviceIndex] : nullptr;
}

uint32_t IDxContextTableCount() {
    return s_contexts.Count();
}

// Only the handler changes; the minimum size of the type still applies. The table lasts as long as
// the process, so a test has to put the returned handler back.
DxCmdProc IDxSetCommandForTest(uint32_t type, DxCmdProc proc) {
    ASSERT(type < DX_CMD_TYPES);
    DxCmdProc previous = s_commands[type].proc;
    s_commands[type].proc = proc;
    return previous;
}

// False before the first DdiExecute and again once the table has become empty.
bool IDxThreadBound() {
    return s_threadId != std::thread::id();
}
