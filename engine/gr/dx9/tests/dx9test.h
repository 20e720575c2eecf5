// Shared pieces of the back end's tests: records built field by field, and
// a fixture with the recording device, a fake core, and checks that every
// test leaves no context and no device object behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/gr/dx9/ddientry.h"
#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/dx9/tests/fakecore.h"
#include "base/os/osinput.h"
#include "platform/d3d9/d3d9rec.h"
#include "platform/window/platdevwinrec.h"

// One record: the size is filled in by Bytes().
class Rec {
public:
    // Reserves the first four bytes for the size and puts the type after them, so each record
    // starts with an eight-byte header and its fields follow from byte 8.
    explicit Rec(uint32_t type) { U32(0).U32(type); }
    // Byte by byte: little-endian on any host, and a ranged insert of a
    // small array trips GCC 12's stringop-overflow check under ThreadSanitizer.
    Rec& U32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back((uint8_t)(value >> shift));
        return *this;
    }
    // Copies the bit pattern, so the exact float, including NaN or negative zero, reaches the
    // reader.
    Rec& F32(float value) {
        uint32_t bits;
        memcpy(&bits, &value, 4);
        return U32(bits);
    }
    // Writes as many bytes as a pointer has on the host, with no padding before it: in CreateRec
    // the pointer starts at byte 12. Only the address goes into the record, so what it points to
    // must live until the record has been executed.
    Rec& Ptr(const void* address) {
        uint64_t value = (uint64_t)(uintptr_t)address;
        for (size_t shift = 0; shift < sizeof(void*) * 8; shift += 8)
            m_bytes.push_back((uint8_t)(value >> shift));
        return *this;
    }
    // Fills in the size on a copy, so the record itself can still be extended or used again. The
    // size counts the header: HazeRec has four fields of four bytes, so it gives 24.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes = m_bytes;
        uint32_t size = (uint32_t)bytes.size();
        for (int i = 0; i < 4; i++)
            bytes[i] = (uint8_t)(size >> (8 * i));
        return bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Packs the records end to end without gaps; the size at the start of each one leads to the next.
inline std::vector<uint8_t> Records(std::initializer_list<Rec> records) {
    std::vector<uint8_t> bytes;
    for (const Rec& record : records) {
        std::vector<uint8_t> one = record.Bytes();
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// A shader record as a material file holds it: header, tokens, register
// words, name offsets (each relative to its own entry) and names.
inline std::vector<uint8_t> ShaderBlob(const std::vector<uint32_t>& tokens,
                                       const std::vector<std::pair<std::string, uint32_t>>& constants) {
    // A header of seven words, zeroed; the first stays zero and the rest are filled in as each
    // position becomes known.
    std::vector<uint8_t> bytes(28);
    // Indexes the vector afresh on each call, because growing it can move its storage and would
    // leave a kept pointer dangling.
    auto put = [&](uint32_t at, uint32_t value) { memcpy(&bytes[at], &value, 4); };
    auto add = [&](uint32_t value) {
        bytes.resize(bytes.size() + 4);
        put((uint32_t)bytes.size() - 4, value);
    };
    put(8, (uint32_t)tokens.size());
    // An offset counts from its own field, and has to be taken before the tokens are added: the
    // tokens start at byte 28, so the field at 12 holds 16.
    put(12, (uint32_t)bytes.size() - 12);
    for (uint32_t t : tokens)
        add(t);
    put(16, (uint32_t)constants.size());
    put(20, (uint32_t)bytes.size() - 20);
    for (const auto& c : constants)
        add(c.second);
    put(24, (uint32_t)bytes.size() - 24);
    uint32_t list = (uint32_t)bytes.size();
    // Makes room for the whole offset table first, since a name's offset is known only when its
    // text is about to be appended. With two tokens and one constant the table is at byte 40 and
    // the name at 44, so the entry holds 4.
    bytes.resize(bytes.size() + 4 * constants.size());
    for (size_t i = 0; i < constants.size(); ++i) {
        uint32_t entry = list + 4 * (uint32_t)i;
        put(entry, (uint32_t)bytes.size() - entry);
        bytes.insert(bytes.end(), constants[i].first.begin(), constants[i].first.end());
        // The names carry no length, so the zero byte is what ends each one.
        bytes.push_back(0);
    }
    // Comes last because it needs the final length; it leaves out the first two words.
    put(4, (uint32_t)bytes.size() - 8);
    return bytes;
}

inline Rec CreateRec(const DdiUpcalls* upcalls, uint32_t adapter = 0) {
    return Rec(DDI_CMD_CREATE_DEVICE).U32(adapter).Ptr(upcalls);
}
inline Rec DestroyRec() {
    return Rec(DDI_CMD_DESTROY_DEVICE);
}
inline Rec HazeRec(uint32_t color, float start, float end) {
    return Rec(DDI_CMD_HAZE).U32(color).F32(start).F32(end).U32(1);
}
inline Rec HazeHeightRec(float low, float high) {
    return Rec(DDI_CMD_HAZE_HEIGHT).F32(low).F32(high).U32(1);
}
inline Rec AdapterRec(uint32_t adapter, uint32_t chars, char16_t* name, uint32_t* caps, uint32_t* memory) {
    return Rec(DDI_CMD_ENUM_ADAPTER).U32(adapter).U32(chars).Ptr(name).Ptr(caps).Ptr(memory);
}
// The answers must be an array of at least four words, as the record carries the address of each
// of the first four.
inline Rec ModeRec(uint32_t adapter, uint32_t mode, uint32_t* answers) {
    return Rec(DDI_CMD_ENUM_MODE).U32(adapter).U32(mode).Ptr(answers).Ptr(answers + 1).Ptr(answers + 2).Ptr(answers + 3);
}
inline Rec ReleaseRec(uint32_t type, uint32_t id) {
    return Rec(DDI_CMD_RELEASE_ID).U32(type).U32(id);
}
inline Rec ValidateRec(uint32_t bits) {
    return Rec(DDI_CMD_VALIDATE).U32(bits);
}
inline Rec ClearRec(uint32_t flags, uint32_t color) {
    return Rec(DDI_CMD_CLEAR).U32(flags).U32(color);
}
inline Rec PresentRec(uint32_t skip = 0) {
    return Rec(DDI_CMD_PRESENT).U32(skip);
}
inline Rec ViewportRec(float x0, float y0, float x1, float y1, uint32_t apply = 1) {
    return Rec(DDI_CMD_VIEWPORT).F32(x0).F32(y0).F32(x1).F32(y1).U32(apply);
}
inline Rec ValidateMaterialRec(uint32_t id) {
    return Rec(DDI_CMD_VALIDATE_MATERIAL).U32(id);
}

class Dx9Test : public testing::Test {
protected:
    FakeCore core;

    // The implementations and counters set here are shared by the whole process, so each test puts
    // them into a known state before it starts. A failed ASSERT in this method keeps the test body
    // from running on another device implementation.
    void SetUp() override {
        D3d9RecReset();
        D3d9SetApiOverride(nullptr);
        ASSERT_TRUE(D3d9SetImplementation("recording"));
        D3d9SetDisplayMemoryText("512 MB");
        IDxCompatSetSystemVersion(0);
        PlatDevWinRecReset();
        ASSERT_TRUE(PlatDevWindowSetImplementation("recording"));
        OsInputReset();
        s_shownWindows = 0;
    }
    void TearDown() override {
        // Uses EXPECT so that the clean-up below still runs after a failure and one leaking test
        // doesn't spoil the next.
        for (uint32_t i = 0; i < IDxContextTableCount(); ++i)
            EXPECT_FALSE(IDxContextGet(i)) << "a test left context " << i << " behind";
        IDxBindingShutdown();
        // The live counts are read after the bindings are shut down and before the recorders are
        // reset, while they still describe this test.
        EXPECT_EQ(D3d9RecLiveObjects(), 0u) << "a test left device objects behind";
        EXPECT_EQ(PlatDevWinRecLiveObjects(), 0u) << "a test left windows or cursors behind";
        D3d9RecReset();
        // Puts back the implementations that SetUp replaced, so tests without this fixture don't
        // find the recorders in place.
        D3d9SetImplementation("gl");
        PlatDevWinRecReset();
        PlatDevWindowSetImplementation("sdl");
        OsInputReset();
        IDxSetFrameClockForTest(nullptr, nullptr);
        IDxSetTextureSurfaceForTest(nullptr);
        IDxDeviceInfoReset();
    }

public:
    static uint32_t Run(uint32_t deviceIndex, const std::vector<uint8_t>& bytes) {
        return DdiExecute(deviceIndex, (uint32_t)bytes.size(), bytes.data());
    }
    // Lets a test list its records in braces; they run in that order as a single buffer.
    static uint32_t Run(uint32_t deviceIndex, std::initializer_list<Rec> records) {
        return Run(deviceIndex, Records(records));
    }

protected:
    // Makes the context through the command path and not by hand. The test has to end with
    // DestroyContext for the same index, or TearDown reports the context as left behind.
    DxContext* CreateContext(uint32_t deviceIndex = 0, uint32_t adapter = 0) {
        EXPECT_EQ(Run(deviceIndex, {CreateRec(core.Upcalls(), adapter)}), DDI_RESULT_OK);
        DxContext* context = IDxContextGet(deviceIndex);
        EXPECT_TRUE(context);
        // Drops the calls made during creation, so a test sees only those it causes itself.
        core.calls.clear();
        return context;
    }
    void DestroyContext(uint32_t deviceIndex = 0) { EXPECT_EQ(Run(deviceIndex, {DestroyRec()}), DDI_RESULT_OK); }

    // Every pending change, as a new device sends them.
    static constexpr uint32_t ALL_CHANGES = 0xFFF7FFFF;

    // A context whose first validation made its device and showed its
    // window; the logs start empty.
    DxContext* CreateShown(uint32_t deviceIndex = 0) {
        DxContext* context = CreateContext(deviceIndex);
        // The mask sets every bit except bit 19 (0x00080000).
        EXPECT_EQ(Run(deviceIndex, {ValidateRec(ALL_CHANGES)}), DDI_RESULT_OK);
        EXPECT_TRUE(context->device);
        // Cleared only after the validation, because that is what fills these logs with the device
        // and window set-up.
        D3d9RecClearLog();
        PlatDevWinRecClearLog();
        core.calls.clear();
        core.metricWrites.clear();
        return context;
    }
    // Sends a message to the context's window as the system would.
    static intptr_t Send(DxContext* context, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
        // Needs a context whose window exists, such as one from CreateShown, and returns the
        // window procedure's answer.
        return PlatDevWinRecApi()->send(context->devWindow, message, wParam, lParam);
    }
    // The program's own records among those queued since the last read.
    static std::vector<uint32_t> PrivateRecords() {
        std::vector<uint32_t> types;
        OsInputRecord record;
        // Reads the queue until it is empty and so also discards records of other types; a second
        // call finds only what was queued in between.
        while (OsInputNext(&record)) {
            if (record.type == OS_INPUT_PRIVATE_0 || record.type == OS_INPUT_PRIVATE_1)
                types.push_back(record.type);
        }
        return types;
    }

    // A context with a device of its own, made apart from the window's
    // lifecycle.
    DxContext* CreateContextWithDevice(uint32_t deviceIndex = 0) {
        DxContext* context = CreateContext(deviceIndex);
        // Zeroed first, so the fields not named below are passed as 0.
        D3d9PresentParameters parameters = {};
        parameters.backBufferWidth = 640;
        parameters.backBufferHeight = 480;
        parameters.windowed = 1;
        parameters.enableAutoDepthStencil = 1;
        parameters.autoDepthStencilFormat = D3DFMT_D24S8;
        // Stores the device straight into the context without a validation, and passes a null
        // window, so no window needs to be shown first.
        EXPECT_EQ(DxApi().createDevice(DxGetDirect3D(), 0, D3DDEVTYPE_HAL, nullptr,
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &context->device),
                  D3D_OK);
        // Leaves out the creation calls; CreateContext has already cleared the core's own list.
        D3d9RecClearLog();
        return context;
    }
};
