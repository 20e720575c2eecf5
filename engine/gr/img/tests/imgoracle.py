#!/usr/bin/env python3
"""Image files written and read by tools apart from the library:
ImageMagick, Pillow and netpbm.

    imgoracle.py make DIR          writes files and DIR/manifest: one line per
                                   file "name file width height rgba bits tol"
                                   (rgba: the pixels it must decode to, bits:
                                   channel precision to compare at, tol: the
                                   largest difference allowed)
    imgoracle.py read TOOL FILE OUT  decodes FILE with TOOL (magick, pil or
                                   netpbm) to OUT: u32 width, u32 height and
                                   RGBA bytes, top row first
    imgoracle.py reads LIST        the same for each line "TOOL FILE OUT" of
                                   LIST, in one start
"""
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

CONVERT = '/usr/bin/convert'


def run(*command, **kw):
    subprocess.run(command, check=True, stderr=subprocess.DEVNULL, **kw)


def true_colour(rng, w, h):
    return rng.integers(0, 256, (h, w, 3), dtype=np.uint8)


def paletted(rng, w, h, colours=40):
    table = rng.integers(0, 256, (colours, 3), dtype=np.uint8)
    index = rng.integers(0, colours, (h, w))
    # Runs, so that run-length coders have something to pack.
    index[:, : w // 2] = index[:, :1]
    return table[index]


class Maker:
    def __init__(self, out):
        self.out = out
        self.lines = []

    def path(self, name):
        return os.path.join(self.out, name)

    def add(self, name, file, rgba, bits=8, tol=0):
        h, w = rgba.shape[:2]
        raw = self.path(name + '.rgba')
        open(raw, 'wb').write(np.ascontiguousarray(rgba, np.uint8).tobytes())
        self.lines.append('%s %s %d %d %s %d %d' % (name, file, w, h, raw, bits, tol))

    def source(self, name, rgb, alpha=None):
        """A lossless source file for the tools, and its RGBA pixels."""
        rgba = np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8) if alpha is None else alpha])
        path = self.path(name + '.png')
        Image.fromarray(rgba if alpha is not None else rgb).save(path)
        return path, rgba

    def magick_read(self, file):
        w, h = map(int, subprocess.run([CONVERT, file, '-format', '%w %h', 'info:'], check=True,
                                       capture_output=True).stdout.split())
        data = subprocess.run([CONVERT, file + '[0]', '-depth', '8', 'rgba:-'], check=True,
                              capture_output=True).stdout
        return np.frombuffer(data, np.uint8).reshape(h, w, 4)


def make(out):
    os.makedirs(out, exist_ok=True)
    m = Maker(out)
    rng = np.random.default_rng(46)
    W, H = 14, 6

    # BMP
    src, rgba = m.source('tc', true_colour(rng, W, H))
    run(CONVERT, src, 'bmp3:' + m.path('magick24.bmp'))
    m.add('magick24', m.path('magick24.bmp'), rgba)
    run('sh', '-c', 'pngtopnm %s | ppmtobmp -bpp=24 > %s' % (src, m.path('netpbm24.bmp')))
    m.add('netpbm24', m.path('netpbm24.bmp'), rgba)
    psrc, prgba = m.source('pal', paletted(rng, W, H))
    run(CONVERT, psrc, '-type', 'Palette', '-compress', 'RLE', 'bmp3:' + m.path('magickrle8.bmp'))
    m.add('magickrle8', m.path('magickrle8.bmp'), prgba)
    run('sh', '-c', 'pngtopnm %s | ppmtobmp -bpp=8 > %s' % (psrc, m.path('netpbm8.bmp')))
    m.add('netpbm8', m.path('netpbm8.bmp'), prgba)
    Image.fromarray(prgba[:, :, :3]).quantize(256).save(m.path('pil8.bmp'))
    m.add('pil8', m.path('pil8.bmp'), prgba)
    alpha = rng.integers(0, 256, (H, W), dtype=np.uint8)
    asrc, argba = m.source('alpha', true_colour(rng, W, H), alpha)
    run(CONVERT, asrc, 'bmp:' + m.path('magick32fields.bmp'))
    m.add('magick32fields', m.path('magick32fields.bmp'), argba)
    run(CONVERT, src, '-define', 'bmp:subtype=RGB565', 'bmp:' + m.path('magick565.bmp'))
    m.add('magick565', m.path('magick565.bmp'), m.magick_read(m.path('magick565.bmp')), bits=5)

    # DDS
    for code in ('dxt1', 'dxt3', 'dxt5'):
        s, _ = m.source('dxt', true_colour(rng, 16, 8), rng.integers(0, 256, (8, 16), dtype=np.uint8))
        f = m.path('magick_%s.dds' % code)
        run(CONVERT, s, '-define', 'dds:compression=' + code, '-define', 'dds:mipmaps=0', f)
        # The tool's own reading: block decoders differ in their rounding.
        m.add('magick_' + code, f, m.magick_read(f), tol=8)
    f = m.path('magick_none.dds')
    run(CONVERT, asrc, '-define', 'dds:compression=none', '-define', 'dds:mipmaps=0', f)
    m.add('magick_none', f, argba)
    f = m.path('pil_rgb.dds')
    Image.fromarray(rgba[:, :, :3]).convert('RGBA').save(f)
    m.add('pil_rgba', f, rgba)
    # A cube: six faces of the tool's uncompressed files behind one header
    # whose caps name the cube and all its faces.
    faces = []
    body = b''
    for face in range(6):
        s, frgba = m.source('face%d' % face, true_colour(rng, 8, 8), rng.integers(0, 256, (8, 8), dtype=np.uint8))
        ff = m.path('face%d.dds' % face)
        run(CONVERT, s, '-define', 'dds:compression=none', '-define', 'dds:mipmaps=0', ff)
        data = open(ff, 'rb').read()
        header, body = data[:128], body + data[128:]
        faces.append(frgba)
    header = bytearray(header)
    struct.pack_into('<I', header, 108, 0x1008)
    struct.pack_into('<I', header, 112, 0xFE00)
    open(m.path('cube.dds'), 'wb').write(bytes(header) + body)
    m.add('cube', m.path('cube.dds'), np.concatenate(faces, 0))

    # PCX, DCX
    even, erange = m.source('even', true_colour(rng, W, H))
    run(CONVERT, even, m.path('magick.pcx'))
    m.add('magick_pcx', m.path('magick.pcx'), erange)
    Image.fromarray(erange[:, :, :3]).save(m.path('pil_rgb.pcx'))
    m.add('pil_rgb_pcx', m.path('pil_rgb.pcx'), erange)
    Image.fromarray(prgba[:, :, :3]).quantize(256).save(m.path('pil_p.pcx'))
    m.add('pil_p_pcx', m.path('pil_p.pcx'), prgba)
    run('sh', '-c', 'pngtopnm %s | ppmtopcx -8bit > %s' % (psrc, m.path('netpbm8.pcx')))
    m.add('netpbm8_pcx', m.path('netpbm8.pcx'), prgba)
    pages = []
    for side in (16, 8, 4):
        s, r = m.source('page%d' % side, true_colour(rng, side, side))
        pages.append((s, r))
    run(CONVERT, *[p[0] for p in pages], m.path('magick.dcx'))
    for level, page in enumerate(pages):
        m.add('magick_dcx@%d' % level, m.path('magick.dcx'), page[1])

    # PSD
    for compress in ('None', 'RLE'):
        f = m.path('magick_%s.psd' % compress)
        run(CONVERT, src, '-compress', compress, f)
        m.add('magick_psd_' + compress, f, rgba)
        f = m.path('magick_alpha_%s.psd' % compress)
        run(CONVERT, asrc, '-compress', compress, f)
        m.add('magick_psd_alpha_' + compress, f, argba)
        f = m.path('magick_grey_%s.psd' % compress)
        grey = np.dstack([rgba[:, :, 0]] * 3 + [rgba[:, :, 3]])
        gs = m.path('grey.png')
        Image.fromarray(grey[:, :, 0]).save(gs)
        run(CONVERT, gs, '-colorspace', 'Gray', '-compress', compress, f)
        m.add('magick_psd_grey_' + compress, f, grey)

    # TGA
    im = Image.fromarray(rgba[:, :, :3])
    for rle in (False, True):
        for orientation in (-1, 1):
            tag = '%s_%s' % ('rle' if rle else 'raw', 'bottom' if orientation < 0 else 'top')
            kw = {'orientation': orientation}
            if rle:
                kw['compression'] = 'tga_rle'
            im.save(m.path('pil_rgb_%s.tga' % tag), **kw)
            m.add('pil_rgb_' + tag, m.path('pil_rgb_%s.tga' % tag), rgba)
            Image.fromarray(argba).save(m.path('pil_rgba_%s.tga' % tag), **kw)
            m.add('pil_rgba_' + tag, m.path('pil_rgba_%s.tga' % tag), argba)
            Image.fromarray(prgba[:, :, :3]).quantize(256).save(m.path('pil_p_%s.tga' % tag), **kw)
            m.add('pil_p_' + tag, m.path('pil_p_%s.tga' % tag), prgba)
    run('sh', '-c', 'pngtopnm %s | ppmtotga > %s' % (psrc, m.path('netpbm_map.tga')))
    m.add('netpbm_map_tga', m.path('netpbm_map.tga'), prgba)
    # ImageMagick's own TGA files are left out: it stores rows top-first
    # under a bottom-left origin (and reads them back the same way), which
    # Pillow, netpbm and the format's description read upside down.

    open(os.path.join(out, 'manifest'), 'w').write('\n'.join(m.lines) + '\n')


def read(tool, file, out):
    if tool == 'magick':
        rgba = Maker('.').magick_read(file)
    elif tool == 'pil':
        rgba = np.asarray(Image.open(file).convert('RGBA'))
    else:
        reader = {'.bmp': 'bmptopnm', '.pcx': 'pcxtoppm', '.tga': 'tgatoppm'}[os.path.splitext(file)[1]]
        ppm = subprocess.run([reader, file], check=True, capture_output=True).stdout
        rgb = np.asarray(Image.open(__import__('io').BytesIO(ppm)).convert('RGB'))
        rgba = np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)])
    h, w = rgba.shape[:2]
    open(out, 'wb').write(struct.pack('<II', w, h) + np.ascontiguousarray(rgba, np.uint8).tobytes())


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    elif sys.argv[1] == 'reads':
        failed = 0
        for line in open(sys.argv[2]):
            if line.strip():
                try:
                    read(*line.split())
                except Exception as e:  # the others are still read
                    print('%s could not read %s: %r' % (line.split()[0], line.split()[1], e), file=sys.stderr)
                    failed += 1
        sys.exit(1 if failed else 0)
    else:
        read(sys.argv[2], sys.argv[3], sys.argv[4])
