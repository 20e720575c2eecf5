/*
 * Takes the place of the Direct3D 9 back end while a RecBackend object lives, recording the
 * command buffers it receives and drawing nothing. Execute copies a buffer, parses it by the
 * tables below into records with named fields and a line of text, and passes the top-level records
 * to Run in order. Run answers commands that expect results by writing through the addresses they
 * carry, then lets the test's callbacks watch or override the result code. Finished buffers go
 * into two lists, calls and m_all. The text made from m_all can be compared with what a separate
 * decoder script reads from the same bytes.
 */
#include "engine/gr/tests/recbackend.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/rtl/byteio.h"
#include "engine/gr/grcmdint.h"

namespace {

// Execute is registered as a plain function and gets no object, so it finds the recorder through
// this pointer. One recorder may exist at a time.
RecBackend* s_active = nullptr;

// Decides how a field is read and printed. ADDR fields are DDI_ADDRESS_BYTES wide, the other kinds
// four bytes.
enum Kind { U32, S32, F32, ADDR };

struct FieldSpec {
    const char* name;
    Kind kind;
    uint32_t offset;
    // Above 1 the field is an array of four-byte elements lying one after another from offset.
    uint32_t repeat = 1;
};

// What follows the fixed fields of a variable record.
enum Tail { NONE, PLANES, VALUES, WORDS, BATCH };

// One row describes a record type: its fixed part, and what may follow. With the default tail the
// size must match bytes exactly; otherwise bytes is the minimum and the place where the tail
// begins. countField names the entry in fields that holds the tail's length.
struct TypeSpec {
    uint32_t type;
    const char* name;
    uint32_t bytes;  // fixed size, or the size before the tail
    std::vector<FieldSpec> fields;
    Tail tail = NONE;
    const char* countField = nullptr;
};

// The names are more than labels: Run looks fields up by them, and the text built from them has to
// equal the decoder's output, so a renamed field must change in those places too. The two batch
// draw types have empty field lists because ParseOne takes theirs from DrawFields.
const std::vector<TypeSpec>& Specs() {
    static const std::vector<TypeSpec> s_specs = {
        {DDI_CMD_CLEAR, "CLEAR", DDI_CLEAR_BYTES, {{"flags", U32, DDI_CLEAR_FLAGS}, {"color", U32, DDI_CLEAR_COLOR}}},
        {DDI_CMD_CLIP_PLANES, "CLIP_PLANES", DDI_CLIP_PLANES_PLANES,
         {{"inFrame", U32, DDI_CLIP_PLANES_IN_FRAME}, {"count", U32, DDI_CLIP_PLANES_COUNT}}, PLANES, "count"},
        {DDI_CMD_DESTROY_WINDOW, "DESTROY_WINDOW", DDI_HEADER_BYTES, {}},
        {DDI_CMD_COPY_BACK_BUFFER, "COPY_BACK_BUFFER", DDI_COPY_BACK_BUFFER_BYTES,
         {{"texture", U32, DDI_COPY_BACK_BUFFER_TEXTURE}}},
        {DDI_CMD_CURSOR, "CURSOR", DDI_CURSOR_BYTES,
         {{"texture", U32, DDI_CURSOR_TEXTURE}, {"hotX", S32, DDI_CURSOR_HOT_X}, {"hotY", S32, DDI_CURSOR_HOT_Y}}},
        {DDI_CMD_DESTROY_DEVICE, "DESTROY_DEVICE", DDI_DESTROY_DEVICE_BYTES, {}},
        {DDI_CMD_DISABLE_CAPS, "DISABLE_CAPS", DDI_DISABLE_CAPS_BYTES, {{"caps", U32, DDI_DISABLE_CAPS_CAPS}}},
        {DDI_CMD_DEVICE_INFO, "DEVICE_INFO", DDI_DEVICE_INFO_BYTES,
         {{"lacksCap", ADDR, DDI_DEVICE_INFO_LACKS_CAP},
          {"capacity", U32, DDI_DEVICE_INFO_CAPACITY},
          {"text", ADDR, DDI_DEVICE_INFO_TEXT}}},
        {DDI_CMD_GET_WINDOW, "GET_WINDOW", DDI_GET_WINDOW_BYTES, {{"window", ADDR, DDI_GET_WINDOW_WINDOW}}},
        {DDI_CMD_HAZE, "HAZE", DDI_HAZE_BYTES,
         {{"color", U32, DDI_HAZE_COLOR},
          {"start", F32, DDI_HAZE_START},
          {"end", F32, DDI_HAZE_END},
          {"inFrame", U32, DDI_HAZE_IN_FRAME}}},
        {DDI_CMD_HAZE_HEIGHT, "HAZE_HEIGHT", DDI_HAZE_HEIGHT_BYTES,
         {{"low", F32, DDI_HAZE_HEIGHT_LOW},
          {"high", F32, DDI_HAZE_HEIGHT_HIGH},
          {"inFrame", U32, DDI_HAZE_HEIGHT_IN_FRAME}}},
        {DDI_CMD_WINDOW, "WINDOW", DDI_WINDOW_BYTES,
         {{"command", U32, DDI_WINDOW_COMMAND}, {"a", U32, DDI_WINDOW_ARG_A}, {"b", U32, DDI_WINDOW_ARG_B}}},
        {DDI_CMD_CREATE_DEVICE, "CREATE_DEVICE", DDI_CREATE_DEVICE_BYTES,
         {{"adapter", U32, DDI_CREATE_DEVICE_ADAPTER}, {"upcalls", ADDR, DDI_CREATE_DEVICE_UPCALLS}}},
        {DDI_CMD_RESET, "RESET", DDI_RESET_BYTES, {}},
        {DDI_CMD_PERF_OVERLAY, "PERF_OVERLAY", DDI_PERF_OVERLAY_BYTES, {{"show", U32, DDI_PERF_OVERLAY_SHOW}}},
        {DDI_CMD_PRESENT, "PRESENT", DDI_PRESENT_BYTES, {{"reset", U32, DDI_PRESENT_RESET}}},
        {DDI_CMD_CAPTURE, "CAPTURE", DDI_CAPTURE_BYTES,
         {{"convert", ADDR, DDI_CAPTURE_CONVERT},
          {"format", U32, DDI_CAPTURE_FORMAT},
          {"width", U32, DDI_CAPTURE_WIDTH},
          {"height", U32, DDI_CAPTURE_HEIGHT},
          {"bits", ADDR, DDI_CAPTURE_BITS}}},
        {DDI_CMD_VALIDATE, "VALIDATE", DDI_VALIDATE_BYTES, {{"pending", U32, DDI_VALIDATE_PENDING}}},
        {DDI_CMD_RENDER_TARGET, "RENDER_TARGET", DDI_RENDER_TARGET_BYTES,
         {{"texture", U32, DDI_RENDER_TARGET_TEXTURE}, {"useDepth", U32, DDI_RENDER_TARGET_USE_DEPTH}}},
        {DDI_CMD_VIEWPORT, "VIEWPORT", DDI_VIEWPORT_BYTES,
         {{"x0", F32, DDI_VIEWPORT_X0},
          {"y0", F32, DDI_VIEWPORT_Y0},
          {"x1", F32, DDI_VIEWPORT_X1},
          {"y1", F32, DDI_VIEWPORT_Y1},
          {"inFrame", U32, DDI_VIEWPORT_IN_FRAME}}},
        {DDI_CMD_DRAW_BATCH, "DRAW_BATCH", DDI_DRAW_BATCH_BYTES,
         {{"ambient", U32, DDI_DRAW_BATCH_AMBIENT}, {"batchBytes", U32, DDI_DRAW_BATCH_BATCH_BYTES}}, BATCH},
        {DDI_CMD_BATCH_COLLAGE, "BATCH_COLLAGE", DDI_BATCH_COLLAGE_BYTES,
         {{"collage", U32, DDI_BATCH_COLLAGE_COLLAGE}, {"depth", F32, DDI_BATCH_COLLAGE_DEPTH}}},
        {DDI_CMD_BATCH_DYNASET, "BATCH_DYNASET", DDI_BATCH_DRAW_BYTES, {}},
        {DDI_CMD_BATCH_GEOSET, "BATCH_GEOSET", DDI_BATCH_DRAW_BYTES, {}},
        {DDI_CMD_BATCH_MATERIAL, "BATCH_MATERIAL", DDI_BATCH_MATERIAL_BYTES,
         {{"shader", U32, DDI_BATCH_MATERIAL_SHADER}, {"flags", U32, DDI_BATCH_MATERIAL_FLAGS}}},
        {DDI_CMD_ENUM_ADAPTER, "ENUM_ADAPTER", DDI_ENUM_ADAPTER_BYTES,
         {{"adapter", U32, DDI_ENUM_ADAPTER_ADAPTER},
          {"nameChars", U32, DDI_ENUM_ADAPTER_NAME_CHARS},
          {"name", ADDR, DDI_ENUM_ADAPTER_NAME},
          {"flags", ADDR, DDI_ENUM_ADAPTER_FLAGS},
          {"info", ADDR, DDI_ENUM_ADAPTER_INFO}}},
        {DDI_CMD_ENUM_MODE, "ENUM_MODE", DDI_ENUM_MODE_BYTES,
         {{"adapter", U32, DDI_ENUM_MODE_ADAPTER},
          {"mode", U32, DDI_ENUM_MODE_MODE},
          {"width", ADDR, DDI_ENUM_MODE_WIDTH},
          {"height", ADDR, DDI_ENUM_MODE_HEIGHT},
          {"colorBits", ADDR, DDI_ENUM_MODE_COLOR_BITS},
          {"refresh", ADDR, DDI_ENUM_MODE_REFRESH}}},
        {DDI_CMD_RELEASE_ID, "RELEASE_ID", DDI_RELEASE_ID_BYTES,
         {{"idType", U32, DDI_RELEASE_ID_TYPE}, {"id", U32, DDI_RELEASE_ID_ID}}},
        {DDI_CMD_LIGHT, "LIGHT", DDI_LIGHT_BYTES,
         {{"slot", U32, DDI_LIGHT_SLOT},
          {"lightType", U32, DDI_LIGHT_TYPE},
          {"diffuse", F32, DDI_LIGHT_DIFFUSE, 3},
          {"ambient", F32, DDI_LIGHT_AMBIENT, 3},
          {"position", F32, DDI_LIGHT_POSITION, 3},
          {"near", F32, DDI_LIGHT_NEAR},
          {"far", F32, DDI_LIGHT_FAR}}},
        {DDI_CMD_PERF_GRAPH, "PERF_GRAPH", DDI_PERF_GRAPH_VALUES,
         {{"graph", U32, DDI_PERF_GRAPH_GRAPH}, {"count", U32, DDI_PERF_GRAPH_COUNT}}, VALUES, "count"},
        {DDI_CMD_VALIDATE_MATERIAL, "VALIDATE_MATERIAL", DDI_VALIDATE_MATERIAL_BYTES,
         {{"shader", U32, DDI_VALIDATE_MATERIAL_SHADER}}},
        {DDI_CMD_PREFETCH, "PREFETCH", DDI_PREFETCH_BITS, {{"words", U32, DDI_PREFETCH_WORDS}}, WORDS, "words"},
        {DDI_CMD_TEXTURE_UPDATE, "TEXTURE_UPDATE", DDI_TEXTURE_UPDATE_BYTES,
         {{"texture", U32, DDI_TEXTURE_UPDATE_TEXTURE}, {"region", U32, DDI_TEXTURE_UPDATE_REGION, 4}}},
    };
    return s_specs;
}

// Shared by the dynaset and geoset draws, which have the same layout.
const std::vector<FieldSpec>& DrawFields() {
    static const std::vector<FieldSpec> s_fields = {
        {"model", U32, DDI_BATCH_DRAW_MODEL},
        {"submodel", U32, DDI_BATCH_DRAW_SUBMODEL},
        {"geometry", U32, DDI_BATCH_DRAW_GEOMETRY},
        {"frustum", U32, DDI_BATCH_DRAW_FRUSTUM},
        {"materialFlags", U32, DDI_BATCH_DRAW_MATERIAL_FLAGS},
        {"color", U32, DDI_BATCH_DRAW_COLOR},
        {"order", U32, DDI_BATCH_DRAW_ORDER},
        {"lights", U32, DDI_BATCH_DRAW_LIGHTS},
        {"constants", ADDR, DDI_BATCH_DRAW_CONSTANTS},
        {"constantCount", U32, DDI_BATCH_DRAW_CONSTANT_COUNT},
    };
    return s_fields;
}

// Returns null for a type that is not in the table; ParseOne does not treat that as an error.
const TypeSpec* FindSpec(uint32_t type) {
    for (const TypeSpec& spec : Specs()) {
        if (spec.type == type)
            return &spec;
    }
    return nullptr;
}

std::string Format(Kind kind, uint64_t value) {
    char text[64];
    switch (kind) {
    case U32:
        // The value arrives widened to 64 bits and is cut back to the field's own width before
        // printing.
        snprintf(text, sizeof(text), "%u", (uint32_t)value);
        break;
    case S32:
        // Going through the unsigned 32-bit value first restores the sign: 0xFFFFFFFF prints as
        // -1.
        snprintf(text, sizeof(text), "%d", (int32_t)(uint32_t)value);
        break;
    case F32: {
        float f;
        uint32_t bits = (uint32_t)value;
        // The value holds the float's bit pattern, so it is copied, not converted as a number.
        memcpy(&f, &bits, sizeof(f));
        // Nine significant digits are enough to tell any two different floats apart, so equal text
        // means equal values.
        snprintf(text, sizeof(text), "%.9g", (double)f);
        break;
    }
    case ADDR:
        snprintf(text, sizeof(text), "0x%" PRIx64, value);
        break;
    }
    return text;
}

// Returns all kinds in 64 bits. Floats stay as raw bits until Format or Float turns them back.
uint64_t ReadField(const uint8_t* record, Kind kind, uint32_t offset) {
    if (kind == ADDR)
        return DDI_ADDRESS_BYTES == 8 ? ByteLoadU64(record + offset) : ByteLoadU32(record + offset);
    return ByteLoadU32(record + offset);
}

std::string WordList(const std::vector<uint32_t>& words, Kind kind) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i)
            text += ",";
        text += Format(kind, words[i]);
    }
    return text;
}

bool ParseOne(const uint8_t* bytes, uint32_t size, uint32_t offset, RecRecord* out);

// Writes each field twice: into fields for lookup and into text for comparison. A repeated field
// gets one lookup entry per element, such as diffuse[0] to diffuse[2], but a single joined item in
// the text, such as diffuse=1,0.5,0.
void ParseFields(const uint8_t* record, const std::vector<FieldSpec>& fields, RecRecord* out) {
    for (const FieldSpec& field : fields) {
        std::string values;
        for (uint32_t i = 0; i < field.repeat; ++i) {
            // The step of four suits the repeated fields in the table, which are floats and
            // unsigned words, not addresses.
            uint64_t value = ReadField(record, field.kind, field.offset + 4 * i);
            std::string name = field.repeat > 1 ? std::string(field.name) + "[" + std::to_string(i) + "]" : field.name;
            out->fields.emplace_back(name, value);
            if (i)
                values += ",";
            values += Format(field.kind, value);
        }
        out->text += std::string(" ") + field.name + "=" + values;
    }
}

// Reads the record at offset, where size is the end of the readable bytes, not their number from
// offset on. False means that the framing cannot be trusted any further, so the caller has to
// stop; the failure has already been reported to the test.
bool ParseOne(const uint8_t* bytes, uint32_t size, uint32_t offset, RecRecord* out) {
    // Both numbers are unsigned, so offset must not be beyond size. The callers loop while the
    // offset is below the end, which ensures it.
    if (size - offset < DDI_HEADER_BYTES) {
        ADD_FAILURE() << "record header cut short at " << offset;
        return false;
    }
    const uint8_t* record = bytes + offset;
    out->size = ByteLoadU32(record + DDI_HEADER_SIZE);
    out->type = ByteLoadU32(record + DDI_HEADER_TYPE);
    out->offset = offset;
    // A size below the header's, zero above all, would keep the callers' loops from advancing. A
    // size past the end would let the field reads run out of the buffer.
    if (out->size < DDI_HEADER_BYTES || (out->size & 3) || out->size > size - offset) {
        ADD_FAILURE() << "record of type " << out->type << " has size " << out->size << " at " << offset;
        return false;
    }
    const TypeSpec* spec = FindSpec(out->type);
    if (!spec) {
        // The header is sound, so an unknown record is kept with its number and stepped over by
        // its size.
        out->text = "UNKNOWN" + std::to_string(out->type) + " size=" + std::to_string(out->size);
        return true;
    }
    out->text = spec->name;
    uint32_t fixed = spec->bytes;
    bool draw = out->type == DDI_CMD_BATCH_DYNASET || out->type == DDI_CMD_BATCH_GEOSET;
    // A fixed record that is too long is reported as well, since that shows that the layout and
    // the table have drifted apart.
    if (spec->tail == NONE && out->size != fixed) {
        ADD_FAILURE() << spec->name << " has size " << out->size << ", not " << fixed;
        return false;
    }
    // Records with a tail have no exact size yet, but their fixed fields must be there before
    // ParseFields reads them.
    if (out->size < fixed) {
        ADD_FAILURE() << spec->name << " shorter than its fields";
        return false;
    }
    // Has to run before the tail is handled, because the tail's length is looked up among the
    // parsed fields.
    ParseFields(record, draw ? DrawFields() : spec->fields, out);
    switch (spec->tail) {
    case NONE:
        break;
    case PLANES:
    case VALUES:
    case WORDS: {
        uint32_t count = (uint32_t)out->Field(spec->countField);
        // Planes are counted whole and take four floats each, so a count of 2 means 8 words and a
        // size of fixed + 32.
        uint32_t words = spec->tail == PLANES ? 4 * count : count;
        // Checked before the words are read: the size is known to lie inside the buffer, so a
        // matching count does as well.
        if (out->size != fixed + 4 * words) {
            ADD_FAILURE() << spec->name << " size " << out->size << " does not match its count " << count;
            return false;
        }
        for (uint32_t i = 0; i < words; ++i)
            out->words.push_back(ByteLoadU32(record + fixed + 4 * i));
        const char* name = spec->tail == PLANES ? "planes" : spec->tail == VALUES ? "values" : "bits";
        out->text += std::string(" ") + name + "=" + WordList(out->words, spec->tail == WORDS ? U32 : F32);
        break;
    }
    case BATCH: {
        uint32_t batchBytes = (uint32_t)out->Field("batchBytes");
        // batchBytes covers the batch's own header and the records in it. It may not be smaller
        // than that header nor reach past the end of the buffer.
        if (batchBytes < DDI_DRAW_BATCH_BYTES || batchBytes > size - offset) {
            ADD_FAILURE() << "draw batch of " << batchBytes << " bytes";
            return false;
        }
        // The batch is stepped over as a whole; its records follow its header.
        for (uint32_t at = offset + DDI_DRAW_BATCH_BYTES; at < offset + batchBytes;) {
            RecRecord inner;
            // The batch's end is passed as the limit, so an inner record cannot run into what
            // follows the batch. The offsets still count from the start of the whole buffer.
            if (!ParseOne(bytes, offset + batchBytes, at, &inner))
                return false;
            at += inner.size;
            out->inner.push_back(inner);
        }
        // The header's size gives way to the size of the whole batch, so the caller continues
        // after it. A batch of 100 bytes at offset 40 makes the next record start at 140.
        out->size = batchBytes;
        break;
    }
    }
    return true;
}

// Prints a record and then its inner ones, two spaces deeper per level.
void AppendText(const RecRecord& record, const std::string& indent, std::string* text) {
    *text += indent + record.text + "\n";
    for (const RecRecord& inner : record.inner)
        AppendText(inner, indent + "  ", text);
}

}  // namespace

// An unknown name fails the test and yields 0, which Run's address helper would turn into a null
// pointer. Elements of repeated fields are found under their indexed names, such as position[1].
uint64_t RecRecord::Field(const std::string& name) const {
    for (const auto& field : fields) {
        if (field.first == name)
            return field.second;
    }
    ADD_FAILURE() << "no field " << name << " in " << text;
    return 0;
}

// Reinterprets the stored bits. It is meant for float fields; an integer field would give an
// unrelated number.
float RecRecord::Float(const std::string& name) const {
    uint32_t bits = (uint32_t)Field(name);
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Stops at the first record that cannot be framed and returns those before it.
std::vector<RecRecord> RecParse(const uint8_t* bytes, uint32_t size) {
    std::vector<RecRecord> records;
    for (uint32_t offset = 0; offset < size;) {
        RecRecord record;
        if (!ParseOne(bytes, size, offset, &record))
            break;
        // For a draw batch this size already includes the inner records, so they do not appear a
        // second time at the top level.
        offset += record.size;
        records.push_back(record);
    }
    return records;
}

RecBackend::RecBackend() {
    EXPECT_EQ(s_active, nullptr);
    s_active = this;
    // The previous entry is kept so that the destructor can put it back.
    m_previous = GrDdiSetInterfaceEntry(DDI_INTERFACE_D3D9, Execute);
    // One adapter with two modes, each listed as width, height, colour bits and refresh rate, the
    // order in which Run hands them out. Tests that need other hardware change this list.
    adapters.push_back({u"Recording adapter", 0x1, 0x2, {{640, 480, 32, 60}, {800, 600, 16, 75}}});
}

// The old entry is restored before the pointer is cleared, so buffers stop coming here first.
RecBackend::~RecBackend() {
    GrDdiSetInterfaceEntry(DDI_INTERFACE_D3D9, m_previous);
    s_active = nullptr;
}

// Null for a device whose creation has not been seen or that has been destroyed.
const DdiUpcalls* RecBackend::Upcalls(uint32_t deviceIndex) const {
    auto it = m_upcalls.find(deviceIndex);
    return it == m_upcalls.end() ? nullptr : it->second;
}

// Joins the records of the buffers in calls. Draws inside a batch stay in their batch's inner list
// and are not included, and the same holds for Types.
std::vector<RecRecord> RecBackend::Records() const {
    std::vector<RecRecord> all;
    for (const RecCall& call : calls)
        all.insert(all.end(), call.records.begin(), call.records.end());
    return all;
}

std::vector<uint32_t> RecBackend::Types() const {
    std::vector<uint32_t> types;
    for (const RecRecord& record : Records())
        types.push_back(record.type);
    return types;
}

// Built from m_all, the list Decoded writes out, so both texts cover the same buffers in the same
// order.
std::string RecBackend::Text() const {
    std::string text;
    for (const RecCall& call : m_all) {
        text += "BUFFER device=" + std::to_string(call.deviceIndex) + " bytes=" + std::to_string(call.bytes.size()) +
                "\n";
        for (const RecRecord& record : call.records)
            AppendText(record, "", &text);
    }
    return text;
}

uint32_t RecBackend::Execute(uint32_t deviceIndex, uint32_t bytes, const void* records) {
    RecBackend* self = s_active;
    EXPECT_TRUE(self);
    if (!self)
        return DDI_RESULT_NO_D3D;
    RecCall call;
    call.deviceIndex = deviceIndex;
    // The bytes are copied so that they can still be decoded after the caller has gone on with its
    // buffer.
    call.bytes.assign((const uint8_t*)records, (const uint8_t*)records + bytes);
    // The whole buffer is parsed before the first command runs. If it breaks off in the middle,
    // the records before the break are still carried out.
    call.records = RecParse(call.bytes.data(), bytes);
    uint32_t result = DDI_RESULT_OK;
    for (const RecRecord& record : call.records) {
        uint32_t code = self->Run(deviceIndex, (const uint8_t*)records + record.offset, record);
        // Lost and skipped count as success for the buffer. Each record replaces the result of the
        // one before, so the buffer reports its last record's code, and an empty buffer reports
        // OK.
        result = code == DDI_RESULT_LOST || code == DDI_RESULT_SKIPPED ? DDI_RESULT_OK : code;
    }
    call.result = result;
    // Added after the commands have run, so a callback made during the run does not find the
    // current buffer in calls yet.
    self->calls.push_back(call);
    self->m_all.push_back(call);
    return result;
}

// First the built-in action, then the during callback, then answer, whose code replaces the
// built-in one. An overriding answer does not take back what the action has already written.
uint32_t RecBackend::Run(uint32_t deviceIndex, const uint8_t* record, const RecRecord& parsed) {
    // Addresses in a record are real pointers of this process, valid while the sender waits for
    // the buffer to be executed.
    auto address = [&](const char* name) { return (void*)(uintptr_t)parsed.Field(name); };
    uint32_t code = DDI_RESULT_OK;
    switch (parsed.type) {
    case DDI_CMD_CREATE_DEVICE:
        // Remembered until the device is destroyed; the performance graph case below needs them.
        m_upcalls[deviceIndex] = (const DdiUpcalls*)address("upcalls");
        break;
    case DDI_CMD_DESTROY_DEVICE:
        m_upcalls.erase(deviceIndex);
        break;
    case DDI_CMD_RELEASE_ID:
        // The overlay of a released graph goes; its id may come back.
        if (parsed.Field("idType") == GR_ID_PERF_GRAPH) {
            auto key = std::make_pair(deviceIndex, (uint32_t)parsed.Field("id"));
            graphTitles.erase(key);
            graphsIgnored.erase(key);
        }
        break;
    case DDI_CMD_GET_WINDOW:
        *(void**)address("window") = window;
        break;
    case DDI_CMD_ENUM_ADAPTER: {
        uint32_t adapter = (uint32_t)parsed.Field("adapter");
        // A caller counting adapters upwards learns from this code that there are no more.
        if (adapter >= adapters.size()) {
            code = DDI_RESULT_NO_DEVICE;
            break;
        }
        const RecAdapter& a = adapters[adapter];
        uint32_t chars = (uint32_t)parsed.Field("nameChars");
        // The name output is optional, and a capacity of 0 must be skipped because chars - 1 would
        // wrap round.
        if (auto* name = (char16_t*)address("name"); name && chars) {
            // One place is reserved for the terminator: with room for 8 units, at most 7 of the
            // name are copied.
            size_t n = std::min<size_t>(a.name.size(), chars - 1);
            memcpy(name, a.name.data(), n * sizeof(char16_t));
            name[n] = 0;
        }
        if (auto* flags = (uint32_t*)address("flags"))
            *flags = a.flags;
        if (auto* info = (uint32_t*)address("info"))
            *info = a.info;
        break;
    }
    case DDI_CMD_ENUM_MODE: {
        uint32_t adapter = (uint32_t)parsed.Field("adapter"), mode = (uint32_t)parsed.Field("mode");
        if (adapter >= adapters.size()) {
            code = DDI_RESULT_NO_DEVICE;
        } else if (mode >= adapters[adapter].modes.size()) {
            // A missing mode has a different code from a missing adapter. With the default
            // adapter, modes 0 and 1 are answered and mode 2 ends the list.
            code = DDI_RESULT_NO_MORE;
        } else {
            // A mode must have four entries, since all four are written out.
            const std::vector<uint32_t>& m = adapters[adapter].modes[mode];
            *(uint32_t*)address("width") = m[0];
            *(uint32_t*)address("height") = m[1];
            *(uint32_t*)address("colorBits") = m[2];
            *(uint32_t*)address("refresh") = m[3];
        }
        break;
    }
    case DDI_CMD_CAPTURE: {
        auto convert = (DdiCaptureConvertProc)address("convert");
        Coord2u destSize = {(uint32_t)parsed.Field("width"), (uint32_t)parsed.Field("height")};
        // The conversion routine comes from the sender. It gets the picture the test placed in the
        // capture members as its source and the sender's memory as its destination.
        convert(address("bits"), (uint32_t)parsed.Field("format"), &destSize, captureBits, captureFormat,
                &captureSize, capturePitch);
        break;
    }
    case DDI_CMD_PERF_GRAPH: {
        // A graph is described to the back end the first time it meets the
        // id; a dead id describes nothing and the record is ignored.
        uint32_t graph = (uint32_t)parsed.Field("graph");
        // The device is part of the key, so equal ids on two devices are kept apart.
        auto key = std::make_pair(deviceIndex, graph);
        const DdiUpcalls* up = Upcalls(deviceIndex);
        if (up && !graphTitles.count(key) && !graphsIgnored.count(key)) {
            const char16_t* title = nullptr;
            // The counts start at a value other than 0, so a dead id is recognised by the zero the
            // callee writes and not by an output left untouched.
            uint32_t seriesCount = 99, toggleCount = 99, toggleState = 0;
            const char16_t* const* seriesNames = nullptr;
            const char16_t* const* toggleNames = nullptr;
            const uint32_t* colors = nullptr;
            float range[2];
            up->perfGraphGetDesc(graph, &title, &seriesCount, &seriesNames, &colors, range, &toggleCount,
                                 &toggleNames, &toggleState);
            if (!seriesCount) {
                // Remembering the dead id prevents asking again with every record, until a release
                // of that id clears the entry.
                graphsIgnored.insert(key);
            } else {
                graphTitles[key] = title;
                // Reported just for a graph that was described; an ignored id is not marked as
                // held.
                up->idSetHeld(deviceIndex, GR_ID_PERF_GRAPH, graph);
            }
        }
        break;
    }
    default:
        break;
    }
    (void)record;
    if (during)
        during(deviceIndex, parsed);
    if (answer)
        code = answer(deviceIndex, parsed);
    return code;
}

std::string RecBackend::Decoded() const {
    // The random part keeps parallel test processes from overwriting each other's dump.
    std::string base = testing::TempDir() + "/grdecode_" + std::to_string(std::random_device()());
    std::string dump = base + ".txt";
    FILE* f = fopen(dump.c_str(), "w");
    EXPECT_TRUE(f);
    if (!f)
        return {};
    // The decoder needs the pointer width, since it decides how ADDR fields are read.
    fprintf(f, "address-bytes %u\n", DDI_ADDRESS_BYTES);
    for (const RecCall& call : m_all) {
        // One line per buffer: the device index, then the bytes as two hex digits each.
        fprintf(f, "buffer %u ", call.deviceIndex);
        for (uint8_t b : call.bytes)
            fprintf(f, "%02x", b);
        fprintf(f, "\n");
    }
    // Closing flushes the dump; the decoder opens it as a separate process and must find it
    // complete.
    fclose(f);
    std::string command = std::string(TQ_GR_PYTHON) + " " + TQ_GR_DECODER + " " + dump;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_TRUE(pipe);
    if (!pipe) {
        remove(dump.c_str());
        return {};
    }
    std::string decoded;
    char line[4096];
    // A line longer than the buffer arrives in pieces, which the appending joins again.
    while (fgets(line, sizeof(line), pipe))
        decoded += line;
    // Waits for the decoder to finish, after which the dump may be deleted.
    int status = pclose(pipe);
    remove(dump.c_str());
    EXPECT_EQ(status, 0) << "the decoder failed";
    // Output from a failed decoder is dropped, so that partial text is not taken for a decoding.
    return status == 0 ? decoded : std::string();
}

void RecBackend::CheckWithDecoder() const {
    // With no buffers there is nothing to compare, and no decoder process is started.
    if (m_all.empty())
        return;
    EXPECT_EQ(Decoded(), Text()) << "the independent decoder reads the buffers differently";
}
