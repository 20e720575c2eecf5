"""Material files ("AMAT", version 4) of the local world, and the shader
token assembler they need.

A material file is the signature, the version and chunks (id, size, data):
"GRMT" the header, "GRSN" the layers for fixed-function stages, "DX9S" the
compiled shaders with techniques of passes. Offsets inside "GRSN" and
"DX9S" are signed and measured from the field that holds them.

The world's materials (ground, water, skin) carry a high technique with a
ps_2_0 shader and a medium one with ps_1_4; their layers are the low look,
which a device without pixel shaders 1.4 draws by its texture stages."""

import struct

SIGNATURE = b"AMAT"
VERSION = 4

# ---------------------------------------------------------------------------
# Shader tokens

END = 0x0000FFFF

# Register types.
TEMP, INPUT, CONST, TEXTURE, RASTOUT, ATTROUT, TEXCRDOUT, CONSTINT, COLOROUT, DEPTHOUT, SAMPLER = range(11)
ADDR = TEXTURE  # in vertex shaders

# Opcodes.
OPS = {"nop": 0, "mov": 1, "add": 2, "sub": 3, "mad": 4, "mul": 5, "rcp": 6, "rsq": 7, "dp3": 8, "dp4": 9,
       "min": 10, "max": 11, "slt": 12, "sge": 13, "exp": 14, "log": 15, "lrp": 18, "frc": 19, "dcl": 31,
       "pow": 32, "crs": 33, "abs": 35, "nrm": 36, "cmp": 88, "dp2add": 90, "def": 81, "texcoord": 64,
       "texkill": 65, "tex": 66, "texbem": 67, "texld": 66, "bem": 89, "phase": 0xFFFD}

SWIZZLES = "xyzw"
SRC_MODS = {"": 0, "neg": 1, "bias": 2, "biasneg": 3, "sign": 4, "signneg": 5, "comp": 6, "x2": 7, "x2neg": 8,
            "dz": 9, "dw": 10, "abs": 11, "absneg": 12, "not": 13}


def version(kind, major, minor):
    """The version token: kind "ps" or "vs"."""
    return (0xFFFF0000 if kind == "ps" else 0xFFFE0000) | (major << 8) | minor


def _register(kind, number):
    return 0x80000000 | ((kind & 7) << 28) | ((kind & 0x18) << 8) | (number & 0x7FF)


def dst(kind, number, mask="xyzw", saturate=False, shift=0):
    """A destination parameter: write mask, result modifier (saturate) and
    shift (-1 for /2, 1 for x2 ...)."""
    bits = 0
    for ch in mask:
        bits |= 1 << SWIZZLES.index(ch)
    token = _register(kind, number) | (bits << 16) | ((1 if saturate else 0) << 20) | ((shift & 0xF) << 24)
    return token


def src(kind, number, swizzle="xyzw", modifier=""):
    """A source parameter with its swizzle (one to four letters, the last
    repeated) and modifier."""
    swizzle = (swizzle + swizzle[-1] * 4)[:4]
    bits = 0
    for i, ch in enumerate(swizzle):
        bits |= SWIZZLES.index(ch) << (2 * i)
    return _register(kind, number) | (bits << 16) | (SRC_MODS[modifier] << 24)


class Program:
    """A token stream: the version, instructions, the end token. From
    version 2.0 on each instruction token counts its parameter tokens."""

    def __init__(self, kind, major, minor):
        self.kind, self.major = kind, major
        self.tokens = [version(kind, major, minor)]

    def op(self, name, *params, coissue=False, control=0):
        token = OPS[name] | (control << 16)
        if self.major >= 2:
            token |= len(params) << 24
        if coissue:
            token |= 1 << 30
        self.tokens.append(token)
        self.tokens.extend(params)
        return self

    def dcl(self, usage_token, register):
        return self.op("dcl", usage_token, register)

    def define(self, number, values):
        params = [dst(CONST, number)] + [struct.unpack("<I", struct.pack("<f", v))[0] for v in values]
        return self.op("def", *params)

    def phase(self):
        self.tokens.append(OPS["phase"])
        return self

    def words(self):
        return self.tokens + [END]


def ps20_modulate():
    """ps_2_0: the texture of set 0 times the vertex colour, scaled by c0."""
    p = Program("ps", 2, 0)
    p.dcl(0x80000000, dst(TEXTURE, 0, "xy"))
    p.dcl(0x80000000, dst(INPUT, 0))
    p.dcl(0x90000000, dst(SAMPLER, 0))  # 2D sampler
    p.op("texld", dst(TEMP, 0), src(TEXTURE, 0), src(SAMPLER, 0))
    p.op("mul", dst(TEMP, 0), src(TEMP, 0), src(INPUT, 0))
    p.op("mul", dst(TEMP, 0, "xyz"), src(TEMP, 0), src(CONST, 0))
    p.op("mov", dst(COLOROUT, 0), src(TEMP, 0))
    return p.words()


def ps14_modulate():
    """ps_1_4: the texture of set 0 times the vertex colour, doubled."""
    p = Program("ps", 1, 4)
    p.op("texld", dst(TEMP, 0), src(TEXTURE, 0))
    p.op("mul", dst(TEMP, 0, shift=1), src(TEMP, 0), src(INPUT, 0))
    return p.words()


# ---------------------------------------------------------------------------
# Chunks

def chunk(tag, data):
    assert len(tag) == 4
    return tag + struct.pack("<I", len(data)) + data


def grmt(tex_array_range, texture_count, transform_range, sort_class, bits=0, cube_mask=0, masks=(1, 1, 1, 1)):
    return chunk(b"GRMT", struct.pack("<BBBBHH4I", tex_array_range, texture_count, transform_range, sort_class,
                                      bits, cube_mask, *masks))


def grsn(layers):
    """Layers as (file op, texArray, transform index or None, file flags,
    texture slot): a count and five offsets, then the five arrays."""
    n = len(layers)
    out = struct.pack("<I", n)
    for a in range(5):
        field = 4 + 4 * a
        out += struct.pack("<i", 24 + 4 * n * a - field)
    ops = [l[0] for l in layers]
    sets = [l[1] for l in layers]
    transforms = [0xFFFFFFFF if l[2] is None else l[2] for l in layers]
    flags = [l[3] for l in layers]
    slots = [l[4] for l in layers]
    out += struct.pack("<%dI" % n, *ops) + struct.pack("<%di" % n, *sets)
    out += struct.pack("<%dI" % n, *transforms) + struct.pack("<%dI" % n, *flags)
    out += struct.pack("<%dI" % n, *slots)
    return chunk(b"GRSN", out)


class _Image:
    """Bytes being laid out, positions counted from the chunk's id field,
    with self-relative offsets patched once their targets are placed."""

    def __init__(self):
        self.data = bytearray()

    def here(self):
        return len(self.data)

    def u32(self, value):
        at = self.here()
        self.data += struct.pack("<I", value & 0xFFFFFFFF)
        return at

    def point(self, field, target):
        struct.pack_into("<i", self.data, field, target - field)

    def raw(self, data):
        at = self.here()
        self.data += data
        return at


def dx9s(state_blocks, shaders, techniques):
    """state_blocks: (layer, {sampler state: value}); shaders: (token words,
    [(name, first register, count)]); techniques: (name, min ps, min vs,
    passes), each pass a dict with "ps", "vs" (None: generated), "samplers"
    (state block indices), "render" ({state: value}), "texgen" ([(entry,
    flag word)]), "lighting" and "flags"."""
    img = _Image()
    img.u32(0x53395844)
    size_at = img.u32(0)
    img.u32(len(state_blocks))
    block_list = img.u32(0)
    img.u32(len(shaders))
    shader_list = img.u32(0)
    img.u32(len(techniques))
    tech_list = img.u32(0)

    img.point(block_list, img.here())
    entries = [img.u32(0) for _ in state_blocks]
    for entry, (layer, states) in zip(entries, state_blocks):
        img.point(entry, img.here())
        mask = 0
        for s in states:
            mask |= 1 << s
        img.u32(layer)
        img.u32(1 + len(states))
        data = img.u32(0)
        img.point(data, img.here())
        img.u32(mask)
        for s in sorted(states):
            img.u32(states[s])

    img.point(shader_list, img.here())
    entries = [img.u32(0) for _ in shaders]
    for entry, (tokens, constants) in zip(entries, shaders):
        start = img.here()
        img.point(entry, start)
        img.u32(0)
        size = img.u32(0)
        img.u32(len(tokens))
        tok = img.u32(0)
        img.u32(len(constants))
        regs = img.u32(0)
        names = img.u32(0)
        img.point(tok, img.here())
        for t in tokens:
            img.u32(t)
        if constants:
            img.point(regs, img.here())
            for _, first, count in constants:
                img.u32(first | (count << 16))
            img.point(names, img.here())
            name_entries = [img.u32(0) for _ in constants]
            for name_entry, (name, _, _) in zip(name_entries, constants):
                img.point(name_entry, img.here())
                img.raw(name.encode("ascii") + b"\0")
        struct.pack_into("<I", img.data, size, img.here() - start - 8)

    img.point(tech_list, img.here())
    entries = [img.u32(0) for _ in techniques]
    for entry, (name, min_ps, min_vs, passes) in zip(entries, techniques):
        img.point(entry, img.here())
        img.u32(0x48434554)
        img.u32(0)
        name_at = img.u32(0)
        img.u32(0)
        img.u32(len(passes))
        pass_list = img.u32(0)
        img.raw(struct.pack("<HH", min_ps, min_vs))
        img.point(name_at, img.here())
        img.raw(name.encode("ascii") + b"\0")
        img.point(pass_list, img.here())
        pass_entries = [img.u32(0) for _ in passes]
        for pass_entry, p in zip(pass_entries, passes):
            img.point(pass_entry, img.here())
            img.u32(0x53534150)
            img.u32(0)
            render = p.get("render", {})
            m0 = m1 = 0
            for s in render:
                if s < 32:
                    m0 |= 1 << s
                else:
                    m1 |= 1 << (s - 32)
            img.u32(2 + len(render) if render else 0)
            render_at = img.u32(0)
            samplers = p.get("samplers", [])
            img.u32(len(samplers))
            stage_at = img.u32(0)
            img.u32(p["ps"])
            img.u32(len(shaders) if p.get("vs") is None else p["vs"])
            texgen = p.get("texgen", [])
            img.u32(len(texgen))
            entries_at = img.u32(0)
            flags_at = img.u32(0)
            img.u32(p.get("lighting", 0))
            img.u32(p.get("flags", 0))
            if render:
                img.point(render_at, img.here())
                img.u32(m0)
                img.u32(m1)
                for s in sorted(render):
                    img.u32(render[s])
            if samplers:
                img.point(stage_at, img.here())
                for s in samplers:
                    img.u32(s)
            if texgen:
                img.point(entries_at, img.here())
                for e, _ in texgen:
                    img.u32(e)
                img.point(flags_at, img.here())
                for _, f in texgen:
                    img.u32(f)
    struct.pack_into("<I", img.data, size_at, img.here() - 8)
    return bytes(img.data)


def material(chunks):
    return SIGNATURE + struct.pack("<I", VERSION) + b"".join(chunks)


# ---------------------------------------------------------------------------
# The world's materials

MAGFILTER, MINFILTER, MIPFILTER = 5, 6, 7
LINEAR = 2


def _shader_set(texgen_entry):
    """The two shader techniques over one texture: ps_2_0 (with its colour
    scale in c0) and ps_1_4, both with a generated vertex shader."""
    blocks = [(0, {MAGFILTER: LINEAR, MINFILTER: LINEAR, MIPFILTER: LINEAR})]
    shaders = [(ps20_modulate(), [("matColorScale", 0, 1)]), (ps14_modulate(), [])]
    texgen = [(texgen_entry, 0xFFFFFFFF)]

    def one(ps):
        return [{"ps": ps, "samplers": [0], "texgen": texgen, "lighting": 0x1, "flags": 0x1}]

    techniques = [("high", 0x200, 0, one(0)), ("medium", 0x104, 0, one(1))]
    return dx9s(blocks, shaders, techniques)


def ground():
    """Stone under a modulated detail layer; opaque (sort class 1)."""
    return material([grmt(1, 2, 0, 1, masks=(1, 3, 3, 3)),
                     grsn([(0, 0, None, 0, 0), (12, 0, None, 0, 1)]),
                     _shader_set(0)])


def water():
    """Glass-like water blended over the frame (translucent, sort class 4)."""
    return material([grmt(1, 1, 1, 4, bits=0x80),
                     grsn([(6, 0, 0, 0x400, 0)]),  # file op 6: the blend by alpha (op 7)
                     _shader_set(0)])


def skin():
    """A skin lit by the vertex colour (uses the diffuse colour)."""
    return material([grmt(1, 1, 0, 0, bits=0x2),
                     grsn([(0, 0, None, 0x2 | 0x10, 0)]),
                     _shader_set(0)])


# (base id, name, writer): base ids of the start-up manifest.
MATERIALS = [(10055, "material-ground", ground), (10056, "material-water", water), (10057, "material-skin", skin)]


def writers():
    return MATERIALS
