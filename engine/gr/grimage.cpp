/*
 * Decodes, encodes, converts and scales images by passing each request to a codec or pixel routine
 * chosen from the data, a name or the formats. Decoding asks the detectors in table order, checks
 * the sizes the first match reports, then allocates the levels and lets the matching decoder fill
 * them. Encoding finds its codec by the end of a name and fills a byte array, which the file
 * writer then stores. Mip generation and scaling work in GR_FMT_ARGB_8888 and convert on the way
 * in and out where the format differs. The expansion of downloads is the one part that keeps state
 * between calls, in a locked table.
 */
#include "engine/gr/grimage.h"

#include "base/os/oslock.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/gr/grperf.h"
#include "engine/gr/img/imgatex.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdds.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgjpeg.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgpcx.h"
#include "engine/gr/img/imgpsd.h"
#include "engine/gr/img/imgscale.h"
#include "engine/gr/img/imgtga.h"

namespace {

using DetectFn = uint32_t (*)(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
using DecodeFn = uint32_t (*)(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                              uint8_t* const* bits, uint32_t* palette);
using EncodeFn = uint32_t (*)(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims,
                              uint32_t levels, TArray<uint8_t>* output);

// The detector reports format, size and level count; the decoder is given them back once they have
// been checked, together with the memory to fill.
struct Decoder {
    DetectFn detect;
    DecodeFn decode;
};

// A cube reads as its first face. A volume is refused: its levels are
// laid out slice after slice, so a 2D texture's smaller levels would hold
// other slices of the first.
uint32_t DdsDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    // Starts as the refused kind, so a file passes only if ImgDdsDetect reports another one.
    uint32_t kind = IMG_DDS_KIND_VOLUME;
    return ImgDdsDetect(data, bytes, format, dims, levels, &kind) && kind != IMG_DDS_KIND_VOLUME;
}

// In the order their header tests run.
const Decoder DECODERS[] = {
    {ImgAtexDetect, ImgAtexDecode}, {DdsDetect, ImgDdsDecode},  {ImgBmpDetect, ImgBmpDecode},
    {ImgDcxDetect, ImgDcxDecode},   {ImgPcxDetect, ImgPcxDecode}, {ImgPsdDetect, ImgPsdDecode},
    {ImgTgaDetect, ImgTgaDecode},
};

struct Encoder {
    const char16_t* name;
    EncodeFn encode;
};

// Matched against the key from EncoderKey without regard to case. The list is wider than DECODERS:
// jpg, for one, has an encoder but no decoder entry.
const Encoder ENCODERS[] = {
    {u"atex", ImgAtexEncodeAtex},
    {u"attx", ImgAtexEncodeAttx},
    {u"bmp", ImgBmpEncode},
    {u"dcx", ImgDcxEncode},
    {u"dds", ImgDdsEncode},
    {u"jpg", ImgJpegEncode},
    {u"pcx", ImgPcxEncode},
    {u"psd", ImgPsdEncode},
    {u"raw", ImgRawEncode},
    {u"rle", ImgBmpEncodeRle},
    {u"tga", ImgTgaEncode},
};

bool IsPaletted(uint32_t format) {
    return ImgFmtClassify(format) & IMG_FMT_PALETTED;
}

// Turns a requested level count into a usable one. With a full chain of 9, a request of 0 or 12
// gives 9 and a request of 3 gives 3.
uint32_t ChainLevels(const Coord2u* dims, uint32_t levels) {
    uint32_t chain = ImgCalcLevelCount(*dims);
    return levels && levels < chain ? levels : chain;
}

// Callers start passes at 1, so a blit that leaves the count alone gives no warning.
void WarnIfSlow(const char* operation, uint32_t passes, uint32_t destFormat, uint32_t srcFormat, uint32_t flags) {
    if (passes > 1)
        GrPerfWarnConversion(__FILE__, __LINE__, operation, destFormat, srcFormat, flags);
}

// The text after the last "." of the file-name part; the whole name without one.
const char16_t* EncoderKey(const char16_t* name) {
    const char16_t* file = name;
    // The last separator is found first so that a dot in a directory name is not taken for an
    // extension. "art.v2/stone.dds" gives "dds" and "art.v2/stone" gives "stone". A bare "dds"
    // gives itself, which lets GrImageWriteMemory take a plain type name.
    for (const char16_t* p = name; *p; ++p) {
        if (*p == u'/' || *p == u'\\')
            file = p + 1;
    }
    const char16_t* dot = nullptr;
    for (const char16_t* p = file; *p; ++p) {
        if (*p == u'.')
            dot = p;
    }
    return dot ? dot + 1 : file;
}

const Encoder* FindEncoder(const char16_t* name) {
    const char16_t* key = EncoderKey(name);
    for (const Encoder& e : ENCODERS) {
        if (!StrCmpI(key, e.name))
            return &e;
    }
    return nullptr;
}

uint32_t Encode(const Encoder* encoder, uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                const Coord2u* dims, uint32_t levels, TArray<uint8_t>* output) {
    output->m_chunkSize = 65536;
    // Emptied before the encoder is checked, so an unknown name returns 0 and leaves no old bytes
    // in the output.
    output->SetCount(0);
    return encoder ? encoder->encode(bits, palette, format, *dims, levels, output) : 0;
}

// Paletted bits for a caller who asked for none: "ARGB 8888" when any entry
// has alpha, else "RGB 888".
// Only the levels the file held are converted: a side above 4096 has a
// chain longer than one blit takes.
uint8_t** Depalettize(uint8_t** bits, const uint32_t* palette, Coord2u dims, uint32_t levels, uint32_t* format) {
    bool alpha = false;
    // Looks at the top byte of each entry, whether or not a pixel uses it. One unused entry with a
    // top byte other than 255 is enough to choose the format with alpha.
    for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i)
        alpha |= (palette[i] >> 24) != 255;
    uint32_t target = alpha ? GR_FMT_ARGB_8888 : GR_FMT_RGB_888;
    uint8_t** out = ImgMemAlloc(target, dims, levels, nullptr);
    uint32_t passes = 1;
    ImgBltImage(out, nullptr, target, nullptr, bits, palette, *format, nullptr, dims, levels, 0, &passes);
    WarnIfSlow("Depalettize()", passes, target, *format, 0);
    // Takes over the caller's bits. The palette came from the same ImgMemAlloc call and has no
    // free of its own, so neither may be read after this; the blit must come first.
    MemFree(bits);
    *format = target;
    return out;
}

// Live expansions of downloads, by the id their state cell holds.
struct Expansions {
    CritSect lock;
    TArray<ImgAtexBloatState*> states;
};

Expansions& Live() {
    // The lock is set up inside the initialiser, so it is ready before any caller sees the object,
    // even when two threads make the first call together.
    static Expansions* s_live = [] {
        auto* live = new Expansions;
        CritSectInit(&live->lock);
        return live;
    }();
    return *s_live;
}

}  // namespace

uint8_t** GrImageAlloc(uint32_t format, const Coord2u* dims, uint32_t levels, uint32_t** palette) {
    // A local takes the palette so that the caller may pass null for it, and so that a caller who
    // does ask gets null if ImgMemAlloc sets nothing.
    uint32_t* pal = nullptr;
    uint8_t** bits = ImgMemAlloc(format, *dims, levels, &pal);
    if (palette)
        *palette = pal;
    return bits;
}

// The levels and the palette handed out with the bits have no separate free, so they must not be
// used after this.
void GrImageFree(uint8_t** bits) {
    MemFree(bits);
}

uint32_t GrImageGetLevelCount(const Coord2u* dims) {
    return ImgCalcLevelCount(*dims);
}

// Both images share one size and may differ only in format and palette; the rectangle version
// handles different sizes.
void GrImageBlt(uint8_t* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                uint8_t* const* srcLevels, const uint32_t* srcPalette, uint32_t srcFormat, const Coord2u* dims,
                uint32_t levels, uint32_t bltFlags) {
    ASSERTMSG(destPalette || !IsPaletted(destFormat), "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)");
    ASSERTMSG(srcPalette || !IsPaletted(srcFormat),
              "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)");
    uint32_t passes = 1;
    ImgBltImage(destLevels, destPalette, destFormat, nullptr, srcLevels, srcPalette, srcFormat, nullptr, *dims,
                ChainLevels(dims, levels), bltFlags, &passes);
    WarnIfSlow("GrImageBlt()", passes, destFormat, srcFormat, bltFlags);
}

void GrImageBltRect(uint8_t* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                    const Coord2u* destPos, const Coord2u* destDims, uint8_t* const* srcLevels,
                    const uint32_t* srcPalette, uint32_t srcFormat, const GrRect* sourceRect,
                    const Coord2u* sourceDims, uint32_t levels, uint32_t bltFlags) {
    ASSERTMSG(destPalette || !IsPaletted(destFormat), "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)");
    ASSERTMSG(srcPalette || !IsPaletted(srcFormat),
              "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)");
    // A compressed destination is addressed in 4 by 4 blocks, so positions and sizes must be
    // multiples of 4. Joining two values with OR tests both at once: for position 6 and size 8, 6
    // | 8 is 14 and 14 & 3 is 2, so the check fails. With a block of 1 the mask is 0 and any value
    // passes.
    Coord2u destBlock = (ImgFmtClassify(destFormat) & IMG_FMT_COMPRESSED) ? Coord2u{4, 4} : Coord2u{1, 1};
    ASSERTMSG(!((destPos->x | destDims->x) & (destBlock.x - 1)), "!((destPos.x | destDims.x) & (destBlock.x - 1))");
    ASSERTMSG(!((destPos->y | destDims->y) & (destBlock.y - 1)), "!((destPos.y | destDims.y) & (destBlock.y - 1))");
    ASSERTMSG(!((sourceRect->x0 | sourceRect->x1 | sourceDims->x) & (destBlock.x - 1)),
              "!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1))");
    ASSERTMSG(!((sourceRect->y0 | sourceRect->y1 | sourceDims->y) & (destBlock.y - 1)),
              "!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1))");
    // v & (v - 1) removes the lowest set bit, so a power of two leaves 0: 8 & 7 is 0, but 12 & 11
    // is 8. Zero needs its own test because it would pass the second one.
    auto pow2 = [](uint32_t v) { return v && !(v & (v - 1)); };
    ASSERTMSG(pow2(destDims->x), "MathIsPow2(destDims.x)");
    ASSERTMSG(pow2(destDims->y), "MathIsPow2(destDims.y)");
    ASSERTMSG(pow2(sourceDims->x), "MathIsPow2(sourceDims.x)");
    ASSERTMSG(pow2(sourceDims->y), "MathIsPow2(sourceDims.y)");
    uint32_t chain = ImgCalcLevelCount(*destDims), sourceChain = ImgCalcLevelCount(*sourceDims);
    // The shorter chain sets the limit, so that neither image is asked for a level it lacks.
    // Chains of 9 and 6 allow at most 6 levels.
    chain = chain < sourceChain ? chain : sourceChain;
    uint32_t count = levels && levels < chain ? levels : chain;
    const ImgRect rect = {sourceRect->x0, sourceRect->y0, sourceRect->x1, sourceRect->y1};
    uint32_t passes = 1;
    ImgBlt(destLevels, destPalette, destFormat, *destPos, *destDims, nullptr, srcLevels, srcPalette, srcFormat, rect,
           *sourceDims, nullptr, count, bltFlags, &passes);
    WarnIfSlow("GrImageBltRect()", passes, destFormat, srcFormat, bltFlags);
}

// Fills in the missing levels in place. The caller's array must already have room for every wanted
// level, with the first levelsProvided of them holding pixels.
void GrImageGenerateMips(uint8_t* const* levels, const uint32_t* palette, uint32_t format, const Coord2u* dims,
                         uint32_t levelsProvided, uint32_t levelsWanted, float filter) {
    ASSERT(format < GR_FORMATS);
    ASSERT(levelsProvided);
    uint32_t wanted = ChainLevels(dims, levelsWanted);
    if (levelsProvided >= wanted)
        return;
    uint8_t* const* work = levels;
    uint8_t** temp = nullptr;
    if (format != GR_FMT_ARGB_8888) {
        temp = ImgMemAlloc(GR_FMT_ARGB_8888, *dims, wanted, nullptr);
        // Only the provided levels are converted; the others hold nothing yet and are made in the
        // temporary copy.
        ImgBltImage(temp, nullptr, GR_FMT_ARGB_8888, nullptr, levels, palette, format, nullptr, *dims, levelsProvided,
                    0, nullptr);
        work = temp;
    }
    // Each level is scaled from the one before it, so the order must be ascending, and at least
    // one level must be provided for level - 1 to exist. With 2 provided and 5 wanted, this makes
    // levels 2, 3 and 4.
    for (uint32_t level = levelsProvided; level < wanted; ++level)
        ImgScale((uint32_t*)work[level], ImgCalcLevelDims(*dims, level), (const uint32_t*)work[level - 1],
                 ImgCalcLevelDims(*dims, level - 1), filter);
    if (temp) {
        // Only new levels are written back, so the provided ones keep their exact bytes instead of
        // going through two conversions.
        for (uint32_t level = levelsProvided; level < wanted; ++level) {
            // A one-entry array presents the level as the top of its own image, which is why the
            // blit gets that level's size and a count of 1.
            uint8_t* const dest[1] = {levels[level]};
            uint8_t* const source[1] = {temp[level]};
            ImgBltImage(dest, palette, format, nullptr, source, nullptr, GR_FMT_ARGB_8888, nullptr,
                        ImgCalcLevelDims(*dims, level), 1, 0, nullptr);
        }
        MemFree(temp);
    }
}

void GrImageScale(uint8_t* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                  const Coord2u* destDims, uint8_t* const* srcLevels, const uint32_t* srcPalette,
                  uint32_t srcFormat, const Coord2u* sourceDims, float filter) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERTMSG(destDims->x, "destDims.x");
    ASSERTMSG(destDims->y, "destDims.y");
    ASSERTMSG(srcFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
    ASSERTMSG(sourceDims->x, "sourceDims.x");
    ASSERTMSG(sourceDims->y, "sourceDims.y");
    uint8_t** source = nullptr;
    uint8_t** dest = nullptr;
    // Handles the top level only. Each temporary is made just for a side in another format;
    // otherwise the scaler reads or writes the caller's memory directly.
    if (srcFormat != GR_FMT_ARGB_8888) {
        source = ImgMemAlloc(GR_FMT_ARGB_8888, *sourceDims, 1, nullptr);
        ImgBltImage(source, nullptr, GR_FMT_ARGB_8888, nullptr, srcLevels, srcPalette, srcFormat, nullptr, *sourceDims,
                    1, 0, nullptr);
    }
    if (destFormat != GR_FMT_ARGB_8888)
        dest = ImgMemAlloc(GR_FMT_ARGB_8888, *destDims, 1, nullptr);
    ImgScale((uint32_t*)(dest ? dest[0] : destLevels[0]), *destDims,
             (const uint32_t*)(source ? source[0] : srcLevels[0]), *sourceDims, filter);
    if (dest) {
        ImgBltImage(destLevels, destPalette, destFormat, nullptr, dest, nullptr, GR_FMT_ARGB_8888, nullptr, *destDims,
                    1, 0, nullptr);
    }
    MemFree(source);
    MemFree(dest);
}

uint32_t GrImageDecode(uint32_t bytes, const void* data, uint8_t*** bitsOut, uint32_t** paletteOut, uint32_t* formatOut,
                       Coord2u* dimsOut, uint32_t* levelsOut) {
    // A palette can be handed out only along with its bits: without bitsOut the bits are freed
    // below, and the palette goes with them.
    ASSERTMSG(bitsOut || !paletteOut, "bits || !palette");
    // Outputs get their failure values before anything can fail, so each return of 0 leaves them
    // defined. Any of them may be null.
    if (bitsOut)
        *bitsOut = nullptr;
    if (paletteOut)
        *paletteOut = nullptr;
    if (formatOut)
        *formatOut = GR_FORMATS;
    if (dimsOut)
        *dimsOut = {0, 0};
    if (levelsOut)
        *levelsOut = 0;
    if (!bytes || !data)
        return 0;
    const Decoder* decoder = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {0, 0};
    // The first detector to accept ends the search. If its sizes then fail the check below, the
    // whole decode fails and no later decoder is tried.
    for (const Decoder& d : DECODERS) {
        if (d.detect(data, bytes, &format, &dims, &levels)) {
            decoder = &d;
            break;
        }
    }
    // Every codec's sizes go through the one check: no side of 0 or above
    // the largest, no chain beyond what the level array holds.
    if (!decoder || format >= GR_FORMATS || !ImgCalcCheckFileSize(dims, &levels))
        return 0;
    // Kept from the file's own format, because Depalettize changes format. A caller who wants only
    // the header facts sees the paletted format, while one who takes bits without a palette sees
    // the converted one.
    bool paletted = IsPaletted(format);
    // Pixels are decoded only on request, so asking for just the format, size or level count costs
    // no allocation here.
    if (bitsOut || (paletteOut && paletted)) {
        uint32_t* palette = nullptr;
        uint8_t** bits = ImgMemAlloc(format, dims, 0, paletted ? &palette : nullptr);
        decoder->decode(data, bytes, format, dims, levels, bits, palette);
        // Indices are useless to a caller with no palette, so they are turned into colours. The
        // old palette went with the old bits, hence the null.
        if (paletted && !paletteOut) {
            bits = Depalettize(bits, palette, dims, levels, &format);
            palette = nullptr;
        }
        if (bitsOut)
            *bitsOut = bits;
        else
            MemFree(bits);
        if (paletteOut)
            *paletteOut = palette;
    }
    if (formatOut)
        *formatOut = format;
    if (dimsOut)
        *dimsOut = dims;
    if (levelsOut)
        *levelsOut = levels;
    return 1;
}

uint32_t GrImageLoad(const char16_t* fileName, uint8_t*** bits, uint32_t** palette, uint32_t* format, Coord2u* dims,
                     uint32_t* levels) {
    int error = 0;
    HFile file = FileOpen(fileName, FILE_OPEN_READ, &error);
    // Decoding nothing returns 0 and puts the failure values in the outputs, just as a bad file
    // would.
    if (!file)
        return GrImageDecode(0, nullptr, bits, palette, format, dims, levels);
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    // The decoder reads straight from the locked data, so the unlock has to wait until it returns.
    uint32_t result = GrImageDecode(data ? bytes : 0, data, bits, palette, format, dims, levels);
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return result;
}

uint32_t GrImageDecodeCube(uint32_t bytes, const void* data, uint8_t**** facesOut, uint32_t* formatOut,
                           Coord2u* dimsOut, uint32_t* levelsOut) {
    if (facesOut)
        *facesOut = nullptr;
    if (formatOut)
        *formatOut = GR_FORMATS;
    if (dimsOut)
        *dimsOut = {0, 0};
    if (levelsOut)
        *levelsOut = 0;
    uint32_t format = GR_FORMATS, levels = 0, kind = 0;
    Coord2u dims = {0, 0};
    // Accepts cubes alone, where GrImageDecode would take the first face as a flat image. The
    // detector must run first, since it fills in the kind and the sizes that the later tests read.
    if (!bytes || !data || !ImgDdsDetect(data, bytes, &format, &dims, &levels, &kind) || kind != IMG_DDS_KIND_CUBE ||
        !ImgCalcCheckFileSize(dims, &levels))
        return 0;
    // Passing null for the faces makes this a test for a readable cube, with no pixels decoded.
    if (facesOut) {
        uint8_t*** faces = ImgMemAllocCube(format, dims, levels);
        ImgDdsDecodeCube(data, bytes, format, dims, levels, faces);
        *facesOut = faces;
    }
    if (formatOut)
        *formatOut = format;
    if (dimsOut)
        *dimsOut = dims;
    if (levelsOut)
        *levelsOut = levels;
    return 1;
}

uint32_t GrImageEncodeByExtension(const char16_t* name, uint8_t* const* bits, const uint32_t* palette,
                                  uint32_t format, const Coord2u* dims, uint32_t levels, TArray<uint8_t>* output) {
    // The level count goes to the encoder as given. The two writers below turn 0 into the full
    // chain first; this one does not.
    return Encode(FindEncoder(name), bits, palette, format, dims, levels, output);
}

uint32_t GrImageWriteMemory(TArray<uint8_t>* fileData, const char16_t* typeName, uint8_t* const* bits,
                            const uint32_t* palette, uint32_t format, const Coord2u* dims, uint32_t levels) {
    ASSERTMSG(fileData, "fileData");
    // A missing palette is an ordinary failure here, where GrImageWriteFile asserts. The output
    // array is not touched in this case, unlike after a failed Encode.
    if (IsPaletted(format) && !palette)
        return 0;
    return Encode(FindEncoder(typeName), bits, palette, format, dims, ChainLevels(dims, levels), fileData);
}

uint32_t GrImageWriteFile(const char16_t* fileName, uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                          const Coord2u* dims, uint32_t levels) {
    ASSERTMSG(palette || !IsPaletted(format), "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    TArray<uint8_t> data;
    // Encoding comes before the open because opening truncates: an unknown extension or a failed
    // encode leaves an existing file as it was.
    if (!Encode(FindEncoder(fileName), bits, palette, format, dims, ChainLevels(dims, levels), &data))
        return 0;
    int error = 0;
    HFile file = FileOpen(fileName, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
    if (!file)
        return 0;
    FileWrite(file, data.Ptr(), data.Count());
    HandleClose(file);
    return 1;
}

uint32_t GrImageExpandAtex(uint32_t bytes, const void* data, TArray<uint8_t>* output, uint32_t* state) {
    // The size test must come first, as the tag is read from the first 4 bytes.
    if (bytes < 4 || !data || ByteLoadU32(data) != ATEX_TAG) {
        if (state)
            *state = 0;
        return 0;
    }
    // With no cell to remember the expansion, there is nothing to resume, so the work is done
    // without a state.
    if (!state)
        return ImgAtexBloat(bytes, data, output, nullptr);
    Expansions& live = Live();
    ImgAtexBloatState* slot = nullptr;
    {
        // The lock guards the table and is not held during ImgAtexBloat, so different downloads
        // can expand at the same time. Calls with the same cell must not overlap, as they would
        // share one state.
        CritSectScope scope(&live.lock);
        // A cell of 3 names states[2]. A cell of 0 leaves the slot null, which begins a new
        // expansion.
        if (*state && *state <= live.states.Count())
            slot = live.states[*state - 1];
    }
    uint32_t result = ImgAtexBloat(bytes, data, output, &slot);
    CritSectScope scope(&live.lock);
    // ImgAtexBloat may have changed the slot. Storing a null here frees the entry for another
    // download.
    if (*state && *state <= live.states.Count())
        live.states[*state - 1] = slot;
    // No state is left to resume, so the cell returns to 0 and the next call with it begins anew.
    if (!slot) {
        *state = 0;
        return result;
    }
    // The expansion is unfinished and has no id yet, so it takes the lowest free entry. Entries
    // are reused but not removed, because other cells hold positions in the table. With entries
    // {A, null, B} the search stops at 1 and the cell becomes 2.
    if (!*state) {
        uint32_t id = 0;
        while (id < live.states.Count() && live.states[id])
            ++id;
        if (id == live.states.Count())
            live.states.Add(nullptr);
        live.states[id] = slot;
        *state = id + 1;
    }
    return result;
}
