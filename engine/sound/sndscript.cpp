/*
 * Loads compiled sound scripts and runs them on a stack machine that plays sounds and music.
 * SndScriptLoadCode turns the two chunks into a CScriptCode, which contexts share by reference;
 * each CScriptContext has its own stack, registers, variables and children. The caller repeats
 * SndScriptRun after the delay it returns; a run drops finished children, then calls Step until an
 * instruction waits, the program ends or the step limit is hit. Instructions build up a sound
 * record in m_info, and Play hands it to s_host and resets it. Bad operands set m_error, which
 * ends the program after the instruction.
 */
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/sound/sndcat.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndscriptint.h"

namespace {

constexpr uint32_t HCODE_KEY = HandleKey("scod");
constexpr uint32_t HCONTEXT_KEY = HandleKey("sctx");
constexpr uint8_t OP_END = 10;
constexpr uint32_t WAIT_MAX_MS = 300000;
constexpr uint32_t NAME_CHARS = 260;
constexpr uint32_t BASE_FLAG_MASK =
    SND_FLAG_NO_HANDLE_MARK | SND_FLAG_FILTER | SND_FLAG_NO_INTERRUPT | SND_FLAG_HIGH_PRIORITY;
// Indexed by 3D mode 0 to 2. MODE_FROM_CATEGORY is one past the end, so Play must replace it
// before using the mode as an index.
constexpr uint32_t FLAGS_3D[3] = {0, SND_FLAG_3D | SND_FLAG_RANGE, SND_FLAG_3D | SND_FLAG_RANGE | SND_FLAG_MOVABLE};
constexpr int32_t MODE_FROM_CATEGORY = 3;

// The sizes of the instructions, opcode included.
constexpr uint8_t OP_SIZE[48] = {2, 2, 5, 1, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Shared by its contexts and not changed after loading. m_nameStarts holds the offset of each
// null-terminated name in m_names; m_dir is empty when names are used as they stand.
class CScriptCode : public HandleObject {
public:
    std::vector<uint8_t> m_code;
    std::u16string m_names;
    std::vector<uint32_t> m_nameStarts;
    std::u16string m_dir;
};

// One running script. It owns a reference on m_code and the handles in m_sounds and m_music.
// m_info and the three envelopes form the record for the next play, and a negative m_pc means the
// program has ended.
class CScriptContext : public HandleObject {
public:
    CScriptCode* m_code = nullptr;
    SndInfo m_info{};
    TSndEnvelope<int32_t> m_volumeEnv;
    TSndEnvelope<float> m_freqEnv;
    TSndEnvelope<float> m_panEnv;
    std::vector<HSound> m_sounds;
    HMusic m_music = nullptr;
    int32_t m_joinEnv = 0;
    int32_t m_env = -1;
    uint32_t m_baseFlags = 0;
    int32_t m_3dMode = MODE_FROM_CATEGORY;
    int32_t m_pc = 0;
    uint32_t m_count = 0;
    int32_t m_stack[SND_SCRIPT_STACK] = {};
    int32_t m_regs[SND_SCRIPT_REGISTERS] = {};
    std::unordered_map<uint32_t, int32_t> m_vars;
    uint32_t m_depth = 0;
    bool m_error = false;

    ~CScriptContext() override;
    void CloseChildren();

    // On an empty stack this flags the error and still returns a value, so the instruction can
    // finish before Step ends the program.
    int32_t Pop() {
        if (!m_count) {
            m_error = true;
            return m_stack[0];
        }
        return m_stack[--m_count];
    }
    // An empty stack gets one slot here, so the reference stays inside the array and a write
    // through it counts as a pushed value.
    int32_t& Top() {
        if (!m_count) {
            m_error = true;
            m_count = 1;
            return m_stack[0];
        }
        return m_stack[m_count - 1];
    }
    void Push(int32_t value) {
        if (m_count >= SND_SCRIPT_STACK) {
            m_error = true;
            return;
        }
        m_stack[m_count++] = value;
    }
    int32_t PopRange(int32_t lo, int32_t hi) {
        const int32_t v = Pop();
        if (v < lo || v > hi) {
            m_error = true;
            return lo;
        }
        return v;
    }
    // Scripts give fractions in hundredths: 150 becomes 1.5. Outside lo to hi, both allowed, the
    // error is flagged and lo returned.
    float PopFloat(float lo, float hi) {
        const float v = (float)Pop() / 100.0f;
        if (!(v >= lo && v <= hi)) {
            m_error = true;
            return lo;
        }
        return v;
    }
    int32_t& Reg(uint8_t r) {
        if (r >= SND_SCRIPT_REGISTERS) {
            m_error = true;
            return m_regs[0];
        }
        return m_regs[r];
    }
};

HSound DefaultPlay(const char16_t* path, SndInfo* info) {
    return SndPlayInfo(path, info);
}
void DefaultClose(HSound sound) {
    HandleClose(sound);
}
void DefaultStop(HSound sound, uint32_t ms) {
    SndStop(sound, ms);
}

const SndScriptHost DEFAULT_HOST = {DefaultPlay, SndIsActive,       DefaultStop, DefaultClose,
                                    SndSetPosition, SndSetSoundVolume, SndGetLevel, SndMusicCreate};
SndScriptHost s_host = DEFAULT_HOST;
RandGen s_random = {1, 1};
// The depth a sound made by the host's play takes (0 outside a play).
uint32_t s_spawnDepth = 0;

// Inclusive of both ends; the whole 32-bit span is a span too.
int32_t Random(int64_t lo, int64_t hi) {
    // For -5 to 5 the span is 10, so an offset of 0 to 10 is added to lo. The sum is made unsigned
    // and cut to 32 bits, which brings negative results out right.
    const uint64_t span = (uint64_t)(hi - lo);
    const uint32_t offset = span >= 0xffffffffu ? RandNext(&s_random) : RandRange(&s_random, 0, (uint32_t)span);
    return (int32_t)(uint32_t)((uint64_t)lo + offset);
}

// Keeps the low 32 bits, so script arithmetic wraps: 2147483647 + 1 becomes -2147483648.
int32_t Wrap(int64_t value) {
    return (int32_t)(uint32_t)(uint64_t)value;
}

CScriptContext::~CScriptContext() {
    CloseChildren();
    if (m_code)
        m_code->Release();
}

void CScriptContext::CloseChildren() {
    for (HSound sound : m_sounds)
        s_host.close(sound);
    m_sounds.clear();
    if (m_music)
        HandleClose(m_music);
    m_music = nullptr;
}

CScriptContext* Context(HSndScriptContext handle) {
    return static_cast<CScriptContext*>(HandleLookup(handle, HCONTEXT_KEY));
}

// A program (or a caller) that names ever new keys would grow the table
// without end: beyond the bound new keys are dropped.
void SetContextVar(CScriptContext* c, uint32_t key, int32_t value) {
    auto it = c->m_vars.find(key);
    if (it != c->m_vars.end()) {
        it->second = value;
        return;
    }
    if (c->m_vars.size() >= SND_SCRIPT_MAX_VARS) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Sound script: more than %u variables, %#x dropped",
                   SND_SCRIPT_MAX_VARS, key);
        return;
    }
    c->m_vars.emplace(key, value);
}

CScriptCode* Code(HSndScriptCode handle) {
    return static_cast<CScriptCode*>(HandleLookup(handle, HCODE_KEY));
}

bool Resolve(const CScriptContext* c, int32_t n, char16_t out[NAME_CHARS]) {
    const CScriptCode* code = c->m_code;
    if (n < 0 || (uint32_t)n >= code->m_nameStarts.size())
        return false;
    const char16_t* name = code->m_names.c_str() + code->m_nameStarts[(uint32_t)n];
    if (!code->m_dir.empty())
        PathJoin(out, code->m_dir.c_str(), name, NAME_CHARS);
    else
        StrCopy(out, name, NAME_CHARS);
    return true;
}

// Only the flags and envelopes start afresh. Pan, pitch and volume values stay in m_info but lose
// their flags, while position and range factor carry over to the next play.
void ResetRecord(CScriptContext* c) {
    c->m_info.flags = c->m_baseFlags;
    c->m_volumeEnv.Clear();
    c->m_freqEnv.Clear();
    c->m_panEnv.Clear();
}

void RequestMusic(CScriptContext* c, const char16_t* name, int32_t d, int32_t cc, int32_t b) {
    // Type 3 is what Play tests for music. Opcode 26 comes here without a later ResetRecord, so
    // the type then stays for the next play.
    c->m_info.flags = (c->m_info.flags & ~SND_FLAG_TYPE_MASK) | 3;
    SndMusicSetScriptParams(d, cc, b);
    // A context has at most one music: the old handle is closed before the new one is asked for,
    // and the copied record drops the no-handle mark.
    if (c->m_music)
        HandleClose(c->m_music);
    c->m_music = nullptr;
    SndInfo info = c->m_info;
    info.flags &= ~SND_FLAG_NO_HANDLE_MARK;
    c->m_music = s_host.music(name, &info, &c->m_volumeEnv);
}

void Play(CScriptContext* c, int32_t n) {
    char16_t name[NAME_CHARS];
    if (!Resolve(c, n, name)) {
        c->m_error = true;
        return;
    }
    if ((c->m_info.flags & SND_FLAG_TYPE_MASK) == 3) {
        c->m_info.flags |= SND_FLAG_MUSIC;
        RequestMusic(c, name, 0, 0, 0);
    } else {
        // The category decides the 3D mode only if no opcode 17 chose one before the first sound;
        // a missing category or a mode outside 0 to 2 counts as 0.
        if (c->m_3dMode == MODE_FROM_CATEGORY) {
            const CSndCategory* category =
                (c->m_info.flags & SND_FLAG_CATEGORY) ? SndCategoryLookup(c->m_info.category) : nullptr;
            const int32_t mode = category ? category->ThreeDMode() : 0;
            c->m_3dMode = mode >= 0 && mode < 3 ? mode : 0;
        }
        // Every play, not the first only: the record's flags start afresh
        // after each one, the mode stays.
        if (!(c->m_info.flags & SND_FLAG_PAN))
            c->m_info.flags |= FLAGS_3D[c->m_3dMode];
        SndInfo info = c->m_info;
        info.volumeEnv = c->m_volumeEnv;
        info.freqEnv = c->m_freqEnv;
        info.panEnv = c->m_panEnv;
        // The mark becomes SND_FLAG_NO_HANDLE in this copy only, and looping is taken out along
        // with it.
        if (info.flags & SND_FLAG_NO_HANDLE_MARK) {
            info.flags &= ~SND_FLAG_NO_HANDLE_MARK;
            info.flags |= SND_FLAG_NO_HANDLE;
            info.flags &= ~SND_FLAG_LOOPING;
        }
        // Set only around the call, so a script the host creates inside it can read its own depth
        // from SndScriptSpawnDepth: a script at depth 1 gives 2.
        s_spawnDepth = c->m_depth + 1;
        HSound sound = s_host.play(name, &info);
        s_spawnDepth = 0;
        if (sound)
            c->m_sounds.push_back(sound);
    }
    ResetRecord(c);
}

// One instruction at the program counter; true when the run returns with
// *delay.
bool Step(CScriptContext* c, uint32_t* delay) {
    const std::vector<uint8_t>& code = c->m_code->m_code;
    const uint32_t pc = (uint32_t)c->m_pc;
    // The whole instruction has to fit: opcode 2 takes five bytes, so with three left the program
    // ends. This also catches jumps past the end and keeps the operand reads below in bounds.
    if (pc >= code.size() || code[pc] >= sizeof(OP_SIZE) || OP_SIZE[code[pc]] > code.size() - pc) {
        c->m_pc = -1;
        return false;
    }
    const uint8_t op = code[pc];
    const uint8_t* operand = code.data() + pc + 1;
    c->m_pc = (int32_t)(pc + OP_SIZE[op]);
    // Read only by the jumps, whose size holds both bytes.
    auto target = [operand]() { return (int32_t)(operand[0] | operand[1] << 8); };
    bool returns = false;
    switch (op) {
    case 0:
        c->Push(c->Reg(operand[0]));
        break;
    case 1:
        // The value stays on the stack; opcode 3 drops it.
        c->Reg(operand[0]) = c->Top();
        break;
    case 2:
        c->Push((int32_t)((uint32_t)operand[0] | (uint32_t)operand[1] << 8 | (uint32_t)operand[2] << 16 |
                          (uint32_t)operand[3] << 24));
        break;
    case 3:
        c->Pop();
        break;
    // The right-hand operand is on top and the result replaces the left one: pushing 7 and then 3
    // gives 7 - 3 = 4 in opcode 5.
    case 4: {
        const int32_t b = c->Pop();
        int32_t& top = c->Top();
        top = Wrap((int64_t)top + b);
        break;
    }
    case 5: {
        const int32_t b = c->Pop();
        int32_t& top = c->Top();
        top = Wrap((int64_t)top - b);
        break;
    }
    case 6: {
        const int32_t b = c->Pop();
        int32_t& top = c->Top();
        top = top < b;
        break;
    }
    // Jump targets are absolute offsets from the start of the code, low byte first: the bytes 0x34
    // 0x12 lead to 0x1234. They overwrite the counter already advanced above.
    case 7:
        if (c->Pop() == 0)
            c->m_pc = target();
        break;
    case 8:
        if (c->Pop() != 0)
            c->m_pc = target();
        break;
    case 9:
        c->m_pc = target();
        break;
    case OP_END:
        c->m_pc = -1;
        break;
    // Waits 1 to 300000 ms. A value outside that ends the program, though this run still returns 1
    // and only a later one can return 0.
    case 11:
        *delay = (uint32_t)c->PopRange(1, WAIT_MAX_MS);
        returns = true;
        break;
    case 12: {
        const int64_t a = c->Pop();
        const int64_t b = c->Pop();
        c->Push(Random(a < b ? a : b, a < b ? b : a));
        break;
    }
    case 13:
        Play(c, c->Pop());
        break;
    case 14:
        c->m_info.pan = c->PopFloat(-1.0f, 1.0f);
        c->m_info.flags |= SND_FLAG_PAN;
        break;
    case 15:
        c->m_info.volumeOffset = SndVolumeToMb(c->PopFloat(0.0f, 1.0f));
        c->m_info.flags |= SND_FLAG_VOLUME;
        break;
    case 16:
        c->m_info.frequency = c->PopFloat(0.2f, 2.0f);
        c->m_info.flags |= SND_FLAG_PITCH;
        break;
    case 17: {
        const int32_t m = c->Pop();
        // A mode outside 0 to 2 is ignored and does not end the program.
        if (m >= 0 && m < 3) {
            c->m_3dMode = m;
            if (!(c->m_info.flags & SND_FLAG_PAN))
                c->m_info.flags |= FLAGS_3D[m];
        }
        break;
    }
    case 18:
        c->PopRange(0, 4);
        break;
    case 19: {
        const int32_t d = c->Pop();
        c->m_info.duration = d;
        // Zero asks for a loop, except in a context whose base flags carry the no-handle mark.
        if (d)
            c->m_info.flags |= SND_FLAG_TIMED;
        else if (!(c->m_baseFlags & SND_FLAG_NO_HANDLE_MARK))
            c->m_info.flags |= SND_FLAG_LOOPING;
        break;
    }
    // The value is popped before the time, so the program pushes the time first. Opcodes 21 and 22
    // work the same way.
    case 20: {
        const int32_t value = c->PopRange(-10000, 0);
        const uint32_t time = (uint32_t)c->Pop();
        c->m_volumeEnv.Add(value, time);
        c->m_info.flags |= SND_FLAG_VOLUME_ENV | SND_FLAG_VOLUME;
        break;
    }
    case 21: {
        const float value = c->PopFloat(-1.0f, 1.0f);
        const uint32_t time = (uint32_t)c->Pop();
        c->m_panEnv.Add(value, time);
        c->m_info.flags |= SND_FLAG_PAN_ENV | SND_FLAG_PAN;
        break;
    }
    case 22: {
        const float value = c->PopFloat(0.2f, 2.0f);
        const uint32_t time = (uint32_t)c->Pop();
        c->m_freqEnv.Add(value, time);
        c->m_info.flags |= SND_FLAG_PITCH_ENV | SND_FLAG_PITCH;
        break;
    }
    case 23:
        c->m_info.volumeOffset = c->PopRange(-10000, 0);
        c->m_info.flags |= SND_FLAG_VOLUME;
        break;
    case 24: {
        const uint32_t key = (uint32_t)c->Pop();
        c->m_info.category = key;
        // The category's own type replaces the old one; for an unknown category the type bits stay
        // clear.
        c->m_info.flags = (c->m_info.flags & ~SND_FLAG_TYPE_MASK) | SND_FLAG_CATEGORY;
        if (const CSndCategory* category = SndCategoryLookup(key))
            c->m_info.flags |= (uint32_t)category->SoundType() & SND_FLAG_TYPE_MASK;
        break;
    }
    case 25:
        c->Push(SndGetVar(SND_VAR_MUSIC_STATE));
        break;
    case 26: {
        const int32_t n = c->Pop();
        const int32_t d = c->Pop();
        const int32_t cc = c->Pop();
        const int32_t b = c->Pop();
        char16_t name[NAME_CHARS];
        if (Resolve(c, n, name))
            RequestMusic(c, name, d, cc, b);
        break;
    }
    case 27:
        // The counter goes back to this opcode, so it runs again every 500 ms until SndScriptRun
        // has removed the last child.
        if (!c->m_sounds.empty() || c->m_music) {
            c->m_pc = (int32_t)pc;
            *delay = SND_SCRIPT_CHILD_WAIT_MS;
            returns = true;
        }
        break;
    case 28: {
        const int32_t b = c->Pop();
        int32_t& top = c->Top();
        top = top == b;
        break;
    }
    case 29: {
        const int32_t env = c->Pop();
        // Accepts -1 or the number of a loaded preset; otherwise m_env keeps its old value. The
        // join request is set in either case.
        if (env < -1 || (env >= 0 && (uint32_t)env >= SndReverbPresetCount()))
            c->m_error = true;
        else
            c->m_env = env;
        c->m_joinEnv = 1;
        break;
    }
    case 30:
        c->Push(c->m_music && SndMusicIsPlaying(c->m_music) ? 1 : 0);
        break;
    case 31:
        SndMusicEndAll();
        break;
    case 32:
        SndMusicSetState(c->Pop(), 0);
        break;
    case 33:
        c->Push((int32_t)(c->m_info.flags & SND_FLAG_HIGH_PRIORITY));
        break;
    case 34:
        c->Push(SndGetVar(SND_VAR_MUSIC_ARG));
        break;
    case 35: {
        const int32_t b = c->Pop();
        // Pushes the bit itself, not 1: operand 3 gives 8 or 0. Masking with 31 keeps the shift
        // below the word size.
        c->Push((int32_t)((1u << ((uint32_t)b & 31)) & (uint32_t)SndGetVar(SND_VAR_MUSIC_ARG)));
        break;
    }
    case 36:
        c->m_info.flags |= SND_FLAG_FILTER;
        break;
    case 37:
        SndRunCallback((uint32_t)c->Pop());
        break;
    case 38: {
        const uint32_t ms = (uint32_t)c->Pop();
        SndMusicEndAllFade(ms < SND_MUSIC_FADE_MAX_MS ? ms : SND_MUSIC_FADE_MAX_MS);
        break;
    }
    case 39: {
        int64_t lo = c->Pop();
        int64_t hi = c->Pop();
        const int64_t x = c->Pop();
        if (hi < lo) {
            const int64_t t = lo;
            lo = hi;
            hi = t;
        }
        int64_t r = Random(lo, hi);
        // A draw equal to x is moved on by at least one step, and past hi it wraps round to lo:
        // with 1 to 5 and x at 5, a step of 1 gives 6, then 6 + 1 - 5 - 1 = 1. A range of a single
        // value wraps back to x itself.
        if (r == x) {
            const int64_t span = hi - lo - 1 > 1 ? hi - lo - 1 : 1;
            r = x + Random(1, span);
            if (r > hi)
                r += lo - hi - 1;
        }
        c->Push(Wrap(r));
        break;
    }
    case 40: {
        const int32_t b = c->Pop();
        int32_t& top = c->Top();
        top = top != b;
        break;
    }
    case 41: {
        const int32_t t = c->Pop();
        const int32_t s = c->Pop();
        const uint32_t ms = (uint32_t)c->Pop();
        if (t < 0 || (uint32_t)t >= SND_NUM_TYPES || s < 0 || s > 100)
            c->m_error = true;
        else
            SndFadeTypeVolume((uint32_t)t, (float)s / 100.0f, ms);
        break;
    }
    case 42: {
        const int32_t s = c->Pop();
        const uint32_t ms = (uint32_t)c->Pop();
        if (s < 0 || s > 100)
            c->m_error = true;
        else
            SndReverbFadeEax((float)s / 100.0f, ms);
        break;
    }
    case 43:
        c->m_info.rangeFactor = (float)c->Pop() * 12.0f;
        break;
    case 44: {
        const uint32_t k = (uint32_t)c->Pop();
        SetContextVar(c, k, c->Pop());
        break;
    }
    case 45: {
        auto it = c->m_vars.find((uint32_t)c->Pop());
        c->Push(it == c->m_vars.end() ? 0 : it->second);
        break;
    }
    case 46: {
        const uint32_t k = (uint32_t)c->Pop();
        SndSetVarFromScript(k, c->Pop());
        break;
    }
    case 47:
        c->Push(SndGetVar((uint32_t)c->Pop()));
        break;
    default:
        // Not reached: opcodes of 48 and above were refused before the switch, and the cases cover
        // the rest.
        ASSERT_SWITCH(op);
    }
    // Errors take effect here, after the instruction has done its work. Clearing the flag lets a
    // context restarted by SndScriptReset begin without it.
    if (c->m_error) {
        c->m_error = false;
        c->m_pc = -1;
    }
    return returns;
}

}  // namespace

void SndScriptSetHost(const SndScriptHost* host) {
    s_host = host ? *host : DEFAULT_HOST;
}

void SndScriptSeed(uint32_t seed) {
    RandInit(&s_random, seed);
}

uint32_t SndScriptSpawnDepth() {
    return s_spawnDepth;
}

void SndScriptSetDepth(HSndScriptContext context, uint32_t depth) {
    Context(context)->m_depth = depth;
}

HSndScriptCode SndScriptLoadCode(const char16_t* path, HRiff riff) {
    ASSERT(path);
    auto* code = new CScriptCode;
    uint8_t part = 0;
    // Names in a script reached by archive file id are used as they stand; otherwise they are
    // relative to the script's own directory.
    if (!ExtractArchiveFileId(path, &part)) {
        char16_t dir[NAME_CHARS];
        PathGetDir(dir, path, NAME_CHARS);
        code->m_dir = dir;
    }
    uint32_t size = 0;
    if (const void* names = riff ? RiffChunkLock(riff, SND_SCRIPT_CHUNK_NAMES, &size) : nullptr) {
        code->m_names.resize(size / 2);
        const uint8_t* bytes = static_cast<const uint8_t*>(names);
        for (uint32_t i = 0; i < size / 2; ++i)
            code->m_names[i] = (char16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        RiffChunkUnlock(riff, SND_SCRIPT_CHUNK_NAMES);
    }
    // Names follow one another, each ended by a null: "a" and "bc" take five characters and start
    // at 0 and 2. An empty name still takes a number.
    const size_t chars = code->m_names.size();
    for (size_t at = 0; at < chars; at += std::char_traits<char16_t>::length(code->m_names.c_str() + at) + 1)
        code->m_nameStarts.push_back((uint32_t)at);
    if (const void* bytes = riff ? RiffChunkLock(riff, SND_SCRIPT_CHUNK_CODE, &size) : nullptr) {
        code->m_code.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
        RiffChunkUnlock(riff, SND_SCRIPT_CHUNK_CODE);
    }
    // Code that runs off its end meets this opcode, and a missing code chunk leaves a program that
    // ends at once.
    code->m_code.push_back(OP_END);
    return (HSndScriptCode)HandleCreate(code, "HSndScriptCode", HCODE_KEY, nullptr, nullptr);
}

uint32_t SndScriptNameCount(HSndScriptCode code) {
    return (uint32_t)Code(code)->m_nameStarts.size();
}

const char16_t* SndScriptName(HSndScriptCode code, uint32_t n) {
    CScriptCode* c = Code(code);
    return n < c->m_nameStarts.size() ? c->m_names.c_str() + c->m_nameStarts[n] : nullptr;
}

uint32_t SndScriptCodeBytes(HSndScriptCode code) {
    return (uint32_t)Code(code)->m_code.size();
}

HSndScriptContext SndScriptCreateContext(HSndScriptCode code, const float position[3], float rangeFactor,
                                         uint32_t flags) {
    auto* c = new CScriptContext;
    c->m_code = Code(code);
    // The context's own reference keeps the code alive after the caller closes its handle; the
    // destructor gives it back.
    c->m_code->AddRef();
    c->m_baseFlags = (flags & BASE_FLAG_MASK) | 1;
    c->m_info.flags = c->m_baseFlags;
    c->m_info.rangeFactor = rangeFactor;
    for (int i = 0; i < 3; ++i)
        c->m_info.position[i] = position ? position[i] : 0.0f;
    return (HSndScriptContext)HandleCreate(c, "HSndScriptContext", HCONTEXT_KEY, nullptr, nullptr);
}

uint32_t SndScriptRun(HSndScriptContext context) {
    CScriptContext* c = Context(context);
    // Finished children go first, so opcode 27 and the result below see only what is left. After
    // an erase the next sound has moved to i, so i stays.
    for (size_t i = 0; i < c->m_sounds.size();) {
        if (s_host.isActive(c->m_sounds[i])) {
            ++i;
            continue;
        }
        s_host.close(c->m_sounds[i]);
        c->m_sounds.erase(c->m_sounds.begin() + (ptrdiff_t)i);
    }
    if (c->m_music && !SndMusicIsPlaying(c->m_music)) {
        HandleClose(c->m_music);
        c->m_music = nullptr;
    }
    // Bounds a program that loops without waiting: after 499 instructions in one run it is ended,
    // not resumed.
    for (uint32_t steps = 0; c->m_pc >= 0 && steps < SND_SCRIPT_MAX_STEPS; ++steps) {
        uint32_t delay = 0;
        if (Step(c, &delay))
            return delay;
    }
    c->m_pc = -1;
    // The program is over, but children still playing ask for another run in 100 ms so that they
    // get closed.
    return c->m_sounds.empty() && !c->m_music ? 0 : SND_SCRIPT_HOLD_MS;
}

void SndScriptStop(HSndScriptContext context, uint32_t fadeMs) {
    CScriptContext* c = Context(context);
    c->m_pc = -1;
    for (HSound sound : c->m_sounds) {
        s_host.stop(sound, fadeMs);
        s_host.close(sound);
    }
    c->m_sounds.clear();
    // The fade time goes to the sounds only; the music handle is just closed.
    if (c->m_music)
        HandleClose(c->m_music);
    c->m_music = nullptr;
}

void SndScriptSetPosition(HSndScriptContext context, const float position[3]) {
    CScriptContext* c = Context(context);
    // Kept in the record as well, so sounds played later start at the new place.
    for (int i = 0; i < 3; ++i)
        c->m_info.position[i] = position[i];
    for (HSound sound : c->m_sounds)
        s_host.setPosition(sound, position);
}

void SndScriptSetVolume(HSndScriptContext context, float level) {
    CScriptContext* c = Context(context);
    for (HSound sound : c->m_sounds)
        s_host.setVolume(sound, level);
    if (c->m_music)
        SndMusicSetVolume(c->m_music, level);
}

int32_t SndScriptGetEnvironment(HSndScriptContext context) {
    return Context(context)->m_env;
}

// Reading clears the request, so one opcode 29 is reported once.
bool SndScriptTakeJoinEnvironment(HSndScriptContext context) {
    CScriptContext* c = Context(context);
    const bool join = c->m_joinEnv != 0;
    c->m_joinEnv = 0;
    return join;
}

// Gives the level of the first sound that is not silent; music is left out.
float SndScriptGetLevel(HSndScriptContext context) {
    for (HSound sound : Context(context)->m_sounds) {
        const float level = s_host.getLevel(sound);
        if (level != 0.0f)
            return level;
    }
    return 0.0f;
}

// Restarts the program with an empty stack and zeroed registers. Variables, the environment, the
// 3D mode and the record built so far are kept.
void SndScriptReset(HSndScriptContext context) {
    CScriptContext* c = Context(context);
    c->CloseChildren();
    c->m_pc = 0;
    c->m_count = 0;
    memset(c->m_stack, 0, sizeof(c->m_stack));
    memset(c->m_regs, 0, sizeof(c->m_regs));
}

void SndScriptSetContextVar(HSndScriptContext context, uint32_t key, int32_t value) {
    SetContextVar(Context(context), key, value);
}

// Tells about the program only: its sounds may still play, and SndScriptRun may still return 100.
bool SndScriptHasEnded(HSndScriptContext context) {
    return Context(context)->m_pc < 0;
}

int32_t SndScriptGetContextVar(HSndScriptContext context, uint32_t key) {
    const CScriptContext* c = Context(context);
    auto it = c->m_vars.find(key);
    return it == c->m_vars.end() ? 0 : it->second;
}
