#!/usr/bin/env python3
"""Decodes the graphics command buffers that the tests record.

Written from the record table of the back-end contract, apart from the C++
code, so that a layout fault is not mirrored on both sides. Input: a file
whose first line is "address-bytes N" and whose other lines are
"buffer <device index> <hex bytes>". Output: one line per buffer and per
record, in the form the recording back end writes.

Fields are little-endian 32-bit values; an address field takes N bytes and
moves every later field by N - 4.
"""

import struct
import sys

A = 8  # address bytes, set from the input


def u32(data, at):
    return struct.unpack_from('<I', data, at)[0]


def s32(data, at):
    return struct.unpack_from('<i', data, at)[0]


def f32(data, at):
    return struct.unpack_from('<f', data, at)[0]


def addr(data, at):
    return struct.unpack_from('<Q' if A == 8 else '<I', data, at)[0]


def fmt_float(value):
    return '%.9g' % value


class Reader:
    """Reads fields in record order, tracking the offset."""

    def __init__(self, data, start):
        self.data = data
        self.at = start + 8
        self.parts = []

    def u(self, name):
        value = u32(self.data, self.at)
        self.at += 4
        self.parts.append('%s=%d' % (name, value))
        return value

    def s(self, name):
        value = s32(self.data, self.at)
        self.at += 4
        self.parts.append('%s=%d' % (name, value))
        return value

    def f(self, name, count=1):
        values = [f32(self.data, self.at + 4 * i) for i in range(count)]
        self.at += 4 * count
        self.parts.append('%s=%s' % (name, ','.join(fmt_float(v) for v in values)))
        return values

    def us(self, name, count):
        values = [u32(self.data, self.at + 4 * i) for i in range(count)]
        self.at += 4 * count
        self.parts.append('%s=%s' % (name, ','.join(str(v) for v in values)))
        return values

    def a(self, name):
        value = addr(self.data, self.at)
        self.at += A
        self.parts.append('%s=0x%x' % (name, value))
        return value


def draw_record(r):
    r.u('model')
    r.u('submodel')
    r.u('geometry')
    r.u('frustum')
    r.u('materialFlags')
    r.u('color')
    r.u('order')
    r.u('lights')
    r.a('constants')
    r.u('constantCount')


# type: (name, reader of the fields after the header)
def clip_planes(r):
    r.u('inFrame')
    n = r.u('count')
    r.f('planes', 4 * n)


def perf_graph(r):
    r.u('graph')
    n = r.u('count')
    r.f('values', n)


def prefetch(r):
    n = r.u('words')
    r.us('bits', n)


RECORDS = {
    0: ('CLEAR', lambda r: (r.u('flags'), r.u('color'))),
    1: ('CLIP_PLANES', clip_planes),
    2: ('DESTROY_WINDOW', lambda r: None),
    3: ('COPY_BACK_BUFFER', lambda r: r.u('texture')),
    4: ('CURSOR', lambda r: (r.u('texture'), r.s('hotX'), r.s('hotY'))),
    5: ('DESTROY_DEVICE', lambda r: None),
    6: ('DISABLE_CAPS', lambda r: r.u('caps')),
    7: ('DEVICE_INFO', lambda r: (r.a('lacksCap'), r.u('capacity'), r.a('text'))),
    8: ('GET_WINDOW', lambda r: r.a('window')),
    9: ('HAZE', lambda r: (r.u('color'), r.f('start'), r.f('end'), r.u('inFrame'))),
    10: ('HAZE_HEIGHT', lambda r: (r.f('low'), r.f('high'), r.u('inFrame'))),
    11: ('WINDOW', lambda r: (r.u('command'), r.u('a'), r.u('b'))),
    12: ('CREATE_DEVICE', lambda r: (r.u('adapter'), r.a('upcalls'))),
    13: ('RESET', lambda r: None),
    14: ('PERF_OVERLAY', lambda r: r.u('show')),
    15: ('PRESENT', lambda r: r.u('reset')),
    16: ('CAPTURE', lambda r: (r.a('convert'), r.u('format'), r.u('width'), r.u('height'), r.a('bits'))),
    17: ('VALIDATE', lambda r: r.u('pending')),
    18: ('RENDER_TARGET', lambda r: (r.u('texture'), r.u('useDepth'))),
    20: ('VIEWPORT', lambda r: (r.f('x0'), r.f('y0'), r.f('x1'), r.f('y1'), r.u('inFrame'))),
    22: ('BATCH_COLLAGE', lambda r: (r.u('collage'), r.f('depth'))),
    23: ('BATCH_DYNASET', draw_record),
    24: ('BATCH_GEOSET', draw_record),
    25: ('BATCH_MATERIAL', lambda r: (r.u('shader'), r.u('flags'))),
    26: ('ENUM_ADAPTER', lambda r: (r.u('adapter'), r.u('nameChars'), r.a('name'), r.a('flags'), r.a('info'))),
    27: ('ENUM_MODE', lambda r: (r.u('adapter'), r.u('mode'), r.a('width'), r.a('height'), r.a('colorBits'),
                                 r.a('refresh'))),
    28: ('RELEASE_ID', lambda r: (r.u('idType'), r.u('id'))),
    29: ('LIGHT', lambda r: (r.u('slot'), r.u('lightType'), r.f('diffuse', 3), r.f('ambient', 3),
                             r.f('position', 3), r.f('near'), r.f('far'))),
    30: ('PERF_GRAPH', perf_graph),
    32: ('VALIDATE_MATERIAL', lambda r: r.u('shader')),
    33: ('PREFETCH', prefetch),
    34: ('TEXTURE_UPDATE', lambda r: (r.u('texture'), r.us('region', 4))),
}


def decode(data, start, end, indent, out):
    at = start
    while at < end:
        if end - at < 8:
            raise ValueError('header cut short at %d' % at)
        size, kind = u32(data, at), u32(data, at + 4)
        if size < 8 or size % 4 or size > end - at:
            raise ValueError('record of type %d has size %d at %d' % (kind, size, at))
        if kind == 21:
            ambient, batch = u32(data, at + 8), u32(data, at + 12)
            if batch < 16 or batch > end - at:
                raise ValueError('draw batch of %d bytes' % batch)
            out.append('%sDRAW_BATCH ambient=%d batchBytes=%d' % (indent, ambient, batch))
            decode(data, at + 16, at + batch, indent + '  ', out)
            at += batch
            continue
        if kind not in RECORDS:
            out.append('%sUNKNOWN%d size=%d' % (indent, kind, size))
            at += size
            continue
        name, fields = RECORDS[kind]
        r = Reader(data, at)
        fields(r)
        if r.at != at + size:
            raise ValueError('%s: fields end at %d, record at %d' % (name, r.at - at, size))
        out.append(' '.join([indent + name] + r.parts))
        at += size


def main():
    global A
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == 'address-bytes':
                A = int(words[1])
                continue
            device = int(words[1])
            data = bytes.fromhex(words[2]) if len(words) > 2 else b''
            out.append('BUFFER device=%d bytes=%d' % (device, len(data)))
            decode(data, 0, len(data), '', out)
    sys.stdout.write(''.join(line + '\n' for line in out))


if __name__ == '__main__':
    main()
