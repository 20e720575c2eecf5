// The performance overlay: one of the core's graphs drawn over the finished
// frame as an oscilloscope trace, with its scale, legend and toggles. Labels
// are drawn once into textures with the program's own small font.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rtl/mem.h"
#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/fnt/fntbuiltin.h"
#include "engine/gr/fnt/fntglyph.h"

// Keeps one graph per id and redraws the selected one over the frame. DxCmdPerfGraph creates a
// graph on the first record for its id, and later records write one column of points.
// DxPerfHudPresent puts the device into overlay state and calls DxPerfHudDraw, which lays the
// graph out for the back buffer, rebuilds its lines and label quads and submits them. Points have
// no storage until a draw has run the layout, so samples arriving earlier are dropped. Entry 0 of
// the graph table stays null and stands for no selection.
static_assert(sizeof(DxPerfVertex) == 20);
// The sizes are also the strides handed to drawPrimitiveUp: four position floats and a colour make
// 20 bytes, and the texture coordinate pair adds 8.
static_assert(sizeof(DxPerfQuadVertex) == 28);

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t GRID = 0xFF7F7F7F;
constexpr uint32_t TOGGLE_OFF = 0xFFC0C0C0;
// Below this the graph has no room (its width is the back buffer's less 192).
constexpr uint32_t MIN_WIDTH = 200;
constexpr uint32_t MIN_HEIGHT = 64;
// The font's cell is 21 rows; a label row shows rows 2 to 17, where the
// digits and capitals sit.
constexpr uint32_t CELL_FIRST_ROW = 2;
constexpr uint32_t SPACE_ADVANCE = 5;

// The glyphs of the built-in font, found once.
struct BuiltinFont {
    FontGlyphTable table;
    FontRangeData range = {};
    BuiltinFont() {
        uint32_t first, bytes;
        const uint8_t* data;
        FontGetBuiltinData(&first, &data, &bytes, nullptr);
        range = {data, bytes};
        FontGlyphTableInit(&table);
        FontGlyphTableSetMask(&table, 128);
        FontGlyphTableLoad(&table, range, 0, first, 0xFFFF);
    }
};

const BuiltinFont& Font() {
    static const BuiltinFont* s_font = new BuiltinFont;
    return *s_font;
}

// Coverage of one string in its 16 rows of a 128-pixel-wide bitmap.
void DrawString(uint8_t* rows, const char16_t* text) {
    const BuiltinFont& font = Font();
    uint32_t pen = 0;
    // The pen test also guards the clip below: DX_PERF_LABEL_WIDTH - pen is unsigned and would
    // wrap once the pen passed the edge. Text that does not fit is cut off.
    for (const char16_t* c = text; *c && pen < DX_PERF_LABEL_WIDTH; ++c) {
        const FontGlyph* glyph = FontGlyphTableFind(&font.table, *c);
        if (!glyph) {
            pen += SPACE_ADVANCE;
            continue;
        }
        Coord2u size = FontGlyphGetSize(glyph, font.range);
        // Left, top, right and bottom within the glyph's cell. The right limit shrinks as the pen
        // moves, so with the pen at 120 only 8 columns may be drawn; more would spill into the
        // next bitmap row.
        const uint32_t clip[4] = {0, CELL_FIRST_ROW, DX_PERF_LABEL_WIDTH - pen, CELL_FIRST_ROW + DX_PERF_LABEL_ROW};
        FontGlyphDraw(glyph, rows + pen, font.range, DX_PERF_LABEL_WIDTH, clip);
        pen += size.x + 1;
    }
}

// A texture holding the strings in white, their coverage as alpha.
void MakeLabels(D3d9Device* device, DxPerfLabels* labels, const char16_t* const* strings, uint32_t count) {
    const D3d9Api& api = DxApi();
    uint32_t height = DX_PERF_LABEL_ROW * count;
    // The height is rounded up to a power of two: 10 strings need 160 rows and get 256, 3 need 48
    // and get 64. The spare rows stay transparent.
    uint32_t pow2 = 1;
    while (pow2 < height)
        pow2 <<= 1;
    height = pow2;
    // One label row as a share of the rounded height, 16 / 256 = 0.0625 for ten strings. AddQuad
    // multiplies row numbers by it.
    labels->rowScale = (float)DX_PERF_LABEL_ROW / (float)height;
    D3d9Texture* texture = nullptr;
    // Direct3D restores a managed texture after a device reset, so the labels need not be drawn
    // again then. On failure labels->texture is left as it was.
    if (D3d9Failed(api.createTexture(device, DX_PERF_LABEL_WIDTH, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     &texture)))
        return;
    TArray<uint8_t> coverage;
    coverage.SetCount(DX_PERF_LABEL_WIDTH * height);
    coverage.ZeroRange(0, coverage.Count());
    for (uint32_t i = 0; i < count; ++i)
        DrawString(coverage.Ptr() + i * DX_PERF_LABEL_ROW * DX_PERF_LABEL_WIDTH, strings[i]);
    D3d9LockedRect locked = {};
    if (!D3d9Failed(api.lockRect(texture, 0, 0, &locked, nullptr, 0))) {
        for (uint32_t y = 0; y < height; ++y) {
            auto* row = (uint32_t*)((uint8_t*)locked.bits + (size_t)y * (uint32_t)locked.pitch);
            // Only alpha varies, e.g. coverage 0x80 gives 0x80FFFFFF, so the vertex colour alone
            // tints a label when the texture stage multiplies the two.
            for (uint32_t x = 0; x < DX_PERF_LABEL_WIDTH; ++x)
                row[x] = 0x00FFFFFFu | (uint32_t)coverage[y * DX_PERF_LABEL_WIDTH + x] << 24;
        }
        api.unlockRect(texture, 0, 0);
    }
    labels->texture = texture;
}

void FreeLabels(DxPerfLabels* labels) {
    if (labels->texture)
        DxApi().releaseTexture(labels->texture);
    labels->texture = nullptr;
    labels->quads.Destroy();
}

// Appends two triangles that show one label row at its natural size, one texel to a pixel. Row 3
// of a 256-row texture runs from v = 0.1875 to 0.25.
void AddQuad(DxPerfLabels* labels, float x, float y, uint32_t row, uint32_t color) {
    const float s = labels->rowScale;
    const float x1 = x + (float)DX_PERF_LABEL_WIDTH, y1 = y + (float)DX_PERF_LABEL_ROW;
    const float v0 = (float)row * s, v1 = (float)(row + 1) * s;
    // Clockwise on screen.
    const DxPerfQuadVertex corners[6] = {
        {x, y, 0, 1, color, 0, v0},   {x1, y, 0, 1, color, 1, v0},  {x1, y1, 0, 1, color, 1, v1},
        {x, y, 0, 1, color, 0, v0},   {x1, y1, 0, 1, color, 1, v1}, {x, y1, 0, 1, color, 0, v1},
    };
    labels->quads.Append(corners, 6);
}

void AddLine(TArray<DxPerfVertex>* list, float x0, float y0, float x1, float y1, uint32_t color) {
    list->Add({x0, y0, 0, 1, color});
    list->Add({x1, y1, 0, 1, color});
}

void AddRect(TArray<DxPerfVertex>* list, float left, float top, float right, float bottom, uint32_t color) {
    AddLine(list, left, top, left, bottom, color);
    AddLine(list, left, bottom, right, bottom, color);
    AddLine(list, right, bottom, right, top, color);
    AddLine(list, right, top, left, top, color);
}

void AddTick(TArray<DxPerfVertex>* list, float left, float top, float right, float bottom, uint32_t color) {
    const float midX = left + (right - left) / 3.0f;
    AddLine(list, left + 1, (top + bottom) / 2, midX, bottom - 2, color);
    AddLine(list, midX, bottom - 2, right - 1, top + 1, color);
}

void GraphDestroy(DxPerfGraph* graph) {
    FreeLabels(&graph->title);
    FreeLabels(&graph->values);
    FreeLabels(&graph->names);
    FreeLabels(&graph->toggleNames);
    delete[] graph->series;
    delete graph;
}

DxPerfGraph* Current(DxPerfHud* hud) {
    return hud->current < hud->graphs.Count() ? hud->graphs[hud->current] : nullptr;
}

// The strings live on the stack, which is enough because MakeLabels turns them into texels before
// it returns. The graph is marked done even if that failed, so it is tried once.
void MakeValueLabels(DxPerfHud* hud, DxPerfGraph* graph) {
    char16_t text[10][17];
    const char16_t* strings[10];
    DxPerfValueLabels(graph->minimum, graph->maximum, text);
    for (uint32_t k = 0; k < 10; ++k)
        strings[k] = text[k];
    MakeLabels(hud->device, &graph->values, strings, 10);
    graph->valuesMade = true;
}

// Centres a plot that takes 60 percent of the height. At 1920 by 1080 m is 648, so the plot runs
// from y = 216 to 864 and from x = 4 to 1732. The width must exceed 192 or the unsigned
// subtraction wraps; DxPerfHudDraw turns smaller back buffers away first.
void Layout(DxPerfGraph* graph, uint32_t width, uint32_t height) {
    const bool resized = width != graph->width || height != graph->height;
    graph->relayout = false;
    const uint32_t m = height * 60 / 100;
    const uint32_t top = (height - m) / 2;
    graph->top = (float)top;
    graph->bottom = (float)(top + m);
    graph->left = 4;
    graph->right = (float)(width - 192 + 4);
    graph->width = width;
    graph->height = height;
    // Points are reset only when the size changed, since their positions depend on it; a relayout
    // asked for by a toggle keeps the trace.
    if (!resized)
        return;
    // One point every two pixels: 864 at a width of 1920, the last at x = 1730, just inside the
    // right edge. A resize flattens the trace to the bottom line.
    const uint32_t count = (width - 192) / 2;
    for (uint32_t i = 0; i < graph->seriesCount; ++i) {
        TArray<DxPerfVertex>& points = graph->series[i].points;
        points.SetCount(count);
        for (uint32_t j = 0; j < count; ++j)
            points[j] = {(float)(4 + 2 * j), graph->bottom, 0, 1, graph->colors[i]};
    }
}

// The line list and the quads of every label of the graph for the layout.
void Build(DxPerfGraph* graph, uint32_t width) {
    TArray<DxPerfVertex>& lines = graph->lines;
    lines.Clear();
    const float top = graph->top, bottom = graph->bottom, right = graph->right;
    AddRect(&lines, graph->left, top, right, bottom, WHITE);
    for (uint32_t k = 1; k <= 9; ++k) {
        const float y = top + (bottom - top) * (float)k / 10.0f;
        AddLine(&lines, 5, y, right, y, GRID);
    }
    graph->values.quads.Clear();
    // Line k is labelled with text row 9 - k, since DxPerfValueLabels stores the lowest value
    // first: the top line gets row 9, the maximum. The bottom line has no label. Taking 8 off
    // centres the 16-pixel label on its line.
    for (uint32_t k = 0; k < 10; ++k) {
        const float y = std::floor(top + (bottom - top) * (float)k / 10.0f) - 8;
        AddQuad(&graph->values, std::floor(right) + 1, y, 9 - k, WHITE);
    }
    const float legendLeft = (float)width - 124, legendRight = legendLeft + 120;
    const float legendBottom = top + 16.0f * (float)graph->seriesCount;
    AddRect(&lines, legendLeft, top, legendRight, legendBottom, WHITE);
    graph->names.quads.Clear();
    for (uint32_t i = 0; i < graph->seriesCount; ++i)
        AddQuad(&graph->names, std::floor(legendLeft) + 2, std::floor(top) + 16.0f * (float)i, i, graph->colors[i]);
    // The row numbers follow the titles array in DxCmdPerfGraph: 0 the graph's title, 1 the legend
    // heading, 2 the toggles heading. Row 2 is added after the toggle test, so a graph without
    // toggles shows no such heading.
    graph->title.quads.Clear();
    AddQuad(&graph->title, std::floor(graph->left) + 1, std::floor(top) - 16, 0, WHITE);
    AddQuad(&graph->title, std::floor(legendLeft) + 1, std::floor(top) - 16, 1, WHITE);
    if (!graph->toggleCount)
        return;
    const float boxTop = legendBottom + 20, boxBottom = boxTop + 20.0f * (float)graph->toggleCount;
    AddRect(&lines, legendLeft, boxTop, legendRight, boxBottom, WHITE);
    graph->toggleNames.quads.Clear();
    for (uint32_t i = 0; i < graph->toggleCount; ++i) {
        const float y = std::floor(boxTop) + 2 + 20.0f * (float)i;
        const float x = legendLeft + 2;
        AddRect(&lines, x, y, x + 16, y + 16, WHITE);
        const bool on = graph->toggles >> i & 1;
        if (on)
            AddTick(&lines, x, y, x + 16, y + 16, WHITE);
        AddQuad(&graph->toggleNames, std::floor(legendLeft) + 20, y, i, on ? WHITE : TOGGLE_OFF);
    }
    AddQuad(&graph->title, std::floor(legendLeft) + 1, std::floor(boxTop) - 16, 2, WHITE);
}

void DrawQuads(D3d9Device* device, const DxPerfLabels& labels) {
    const D3d9Api& api = DxApi();
    if (labels.quads.Count() < 3)
        return;
    api.setTexture(device, 0, labels.texture);
    api.drawPrimitiveUp(device, D3DPT_TRIANGLELIST, labels.quads.Count() / 3, labels.quads.Ptr(),
                        sizeof(DxPerfQuadVertex));
}

}  // namespace

// Row k - 1 holds the value k tenths up the range, so the minimum itself is not written. From 0 to
// 50 the rows are 5, 10 and so on to 50.
void DxPerfValueLabels(float minimum, float maximum, char16_t text[10][17]) {
    const float range = maximum - minimum;
    // A range that is a multiple of ten has whole steps and needs no decimals. A range of 25
    // leaves 5, and from 0 prints 2.50 up to 25.00.
    const bool whole = std::fmod(range, 10.0f) < 0.01f;
    for (uint32_t k = 1; k <= 10; ++k) {
        char buffer[17];
        snprintf(buffer, sizeof(buffer), whole ? "%0.0f" : "%0.2f", (double)(minimum + range * (float)k / 10.0f));
        uint32_t i = 0;
        for (; buffer[i]; ++i)
            text[k - 1][i] = (char16_t)(uint8_t)buffer[i];
        text[k - 1][i] = 0;
    }
}

DxPerfHud* DxPerfHudCreate(D3d9Device* device, const DdiUpcalls* upcalls, uint32_t deviceIndex) {
    auto* hud = new DxPerfHud;
    hud->device = device;
    hud->upcalls = upcalls;
    hud->deviceIndex = deviceIndex;
    // This null is entry 0, the empty selection. It gives the table at least one entry, so
    // DxPerfHudCycle does not take a remainder by zero.
    hud->graphs.Add(nullptr);
    return hud;
}

void DxPerfHudSetEnabled(DxPerfHud* hud, uint32_t enabled) {
    hud->enabled = enabled ? 1 : 0;
}

void DxPerfHudDestroy(DxPerfHud* hud) {
    if (!hud)
        return;
    for (DxPerfGraph* graph : hud->graphs) {
        if (graph)
            GraphDestroy(graph);
    }
    delete hud;
}

bool DxPerfHudShows(const DxPerfHud* hud) {
    return hud && hud->enabled;
}

// Steps to the next or previous id that has a graph, wrapping at the ends. With graphs at 2 and 5,
// going forwards visits 2, 5, 2. The start is tried last, so a lone graph stays selected; with no
// graph left the selection falls back to 0.
void DxPerfHudCycle(DxPerfHud* hud, bool backwards) {
    const uint32_t count = hud->graphs.Count();
    const uint32_t start = hud->current < count ? hud->current : 0;
    uint32_t id = start;
    do {
        id = backwards ? (id ? id - 1 : count - 1) : (id + 1) % count;
        if (hud->graphs[id]) {
            hud->current = id;
            return;
        }
    } while (id != start);
    hud->current = 0;
}

// Flips one toggle of the current graph: 0 to 9 are bits 0 to 9, a to v bits 10 to 31, and w to z
// wrap to bits 0 to 3. Other characters, capitals included, are ignored. The core gets the new
// mask at once.
void DxPerfHudKey(DxPerfHud* hud, uint32_t character) {
    DxPerfGraph* graph = Current(hud);
    if (!graph)
        return;
    uint32_t toggle;
    if (character >= '0' && character <= '9')
        toggle = character - '0';
    else if (character >= 'a' && character <= 'z')
        toggle = (character - 'a' + 10) % 32;
    else
        return;
    graph->toggles ^= 1u << toggle;
    graph->relayout = true;
    hud->upcalls->perfGraphSetToggles(graph->id, graph->toggles);
}

void DxPerfHudDraw(DxPerfHud* hud, D3d9Device* device) {
    if (!hud->enabled)
        return;
    if (!Current(hud))
        DxPerfHudCycle(hud, false);
    DxPerfGraph* graph = Current(hud);
    if (!graph)
        return;
    const D3d9Api& api = DxApi();
    D3d9Surface* back = nullptr;
    if (D3d9Failed(api.getBackBuffer(device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return;
    D3d9SurfaceDesc desc = {};
    D3d9Result result = api.getDesc(back, &desc);
    // Given back before any of the returns below, because a back buffer reference still held makes
    // a later device reset fail.
    api.releaseSurface(back);
    if (D3d9Failed(result) || desc.width < MIN_WIDTH || desc.height < MIN_HEIGHT)
        return;
    if (desc.width != graph->width || desc.height != graph->height || graph->relayout)
        Layout(graph, desc.width, desc.height);
    if (!graph->valuesMade)
        MakeValueLabels(hud, graph);
    Build(graph, desc.width);

    if (D3d9Failed(api.beginScene(device)))
        return;
    api.setFvf(device, DX_PERF_FVF_LINES);
    api.drawPrimitiveUp(device, D3DPT_LINELIST, graph->lines.Count() / 2, graph->lines.Ptr(), sizeof(DxPerfVertex));
    for (uint32_t i = 0; i < graph->seriesCount; ++i) {
        const TArray<DxPerfVertex>& points = graph->series[i].points;
        if (points.Count() >= 2)
            api.drawPrimitiveUp(device, D3DPT_LINESTRIP, points.Count() - 1, points.Ptr(), sizeof(DxPerfVertex));
    }
    api.setFvf(device, DX_PERF_FVF_QUADS);
    DrawQuads(device, graph->values);
    DrawQuads(device, graph->title);
    DrawQuads(device, graph->names);
    if (graph->toggleCount)
        DrawQuads(device, graph->toggleNames);
    api.setTexture(device, 0, nullptr);
    api.endScene(device);
}

// Where this changes the device directly, it also updates, restores or forgets the context's
// record of that state. Otherwise the next frame would skip a call it needs.
void DxPerfHudPresent(DxContext* context) {
    if (!context->perfHud || !context->device || context->devLost)
        return;
    DxTexturesUnbind(context);
    if (context->vertexShader) {
        DxApi().setVertexShader(context->device, nullptr);
        context->vertexShader = nullptr;
    }
    DxStatesSetOverlay(context);
    // What the frame's last item may have left: colour writes masked off, a
    // depth test (its lines lie at depth 0, and a capture in mid-frame must
    // not leave them in the depth buffer), a second texture stage.
    const D3d9Api& api = DxApi();
    DxSelectedState& selected = context->selected;
    if (selected.colorWriteMask != 15) {
        api.setRenderState(context->device, D3DRS_COLORWRITEENABLE, 15);
        selected.colorWriteMask = 15;
    }
    api.setRenderState(context->device, D3DRS_ZENABLE, 0);
    selected.depthTest = 0;
    const uint32_t lastStage[] = {1u << D3DTSS_COLOROP | 1u << D3DTSS_ALPHAOP, D3DTOP_DISABLE, D3DTOP_DISABLE};
    DxStageStatesApply(context, 1, sizeof(lastStage) / 4, lastStage);
    // Its positions are the back buffer's pixels: a smaller viewport left
    // set by the frame would cut it off.
    const D3d9Viewport whole = {0, 0, context->backBufferDesc.width, context->backBufferDesc.height, 0.0f, 1.0f};
    const bool widened = !D3d9Failed(api.setViewport(context->device, &whole));
    DxPerfHudDraw(context->perfHud, context->device);
    if (widened)
        DxViewportApply(context);
    // DxPerfHudDraw set its vertex formats directly on the device, so the remembered format no
    // longer holds and the next draw must set its own.
    DxDrawForgetVertexFormat(context);
}

// ---------------------------------------------------------------------------
// Commands

uint32_t DxCmdPerfOverlay(DxContext* context, const uint8_t* record) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_LOST;
    const uint32_t show = DxCmdU32(record, DDI_PERF_OVERLAY_SHOW);
    if (show) {
        if (!context->perfHud)
            context->perfHud = DxPerfHudCreate(context->device, &context->upcalls, context->deviceIndex);
        else
            DxPerfHudSetEnabled(context->perfHud, 1);
    } else if (context->perfHud) {
        // Hiding clears only the flag: the graphs are kept and DxCmdPerfGraph goes on filling
        // them, so a later show resumes with a current trace.
        DxPerfHudSetEnabled(context->perfHud, 0);
    }
    return DDI_RESULT_OK;
}

// The first record for an id only creates the graph, and its values are not plotted. Having no
// overlay is not an error.
uint32_t DxCmdPerfGraph(DxContext* context, const uint8_t* record) {
    DxPerfHud* hud = context->perfHud;
    if (!hud)
        return DDI_RESULT_OK;
    const uint32_t id = DxCmdU32(record, DDI_PERF_GRAPH_GRAPH);
    // Id 0 names no graph; its entry stays empty.
    if (!id)
        return DDI_RESULT_OK;
    uint32_t count = DxCmdU32(record, DDI_PERF_GRAPH_COUNT);
    const uint32_t size = DxCmdU32(record, DDI_HEADER_SIZE);
    count = std::min(count, (size - DDI_PERF_GRAPH_VALUES) / 4);
    DxPerfGraph* graph = id < hud->graphs.Count() ? hud->graphs[id] : nullptr;
    if (!graph) {
        const char16_t* title = nullptr;
        uint32_t seriesCount = 0, toggleCount = 0, toggleState = 0;
        const char16_t* const* seriesNames = nullptr;
        const char16_t* const* toggleNames = nullptr;
        const uint32_t* colors = nullptr;
        float range[2] = {0, 0};
        context->upcalls.perfGraphGetDesc(id, &title, &seriesCount, &seriesNames, &colors, range, &toggleCount,
                                          &toggleNames, &toggleState);
        if (!seriesCount)
            return DDI_RESULT_OK;
        // The table grows only for a graph the core has: an id it does not
        // know would size it for nothing.
        if (id >= hud->graphs.Count()) {
            const uint32_t old = hud->graphs.Count();
            hud->graphs.SetCount(id + 1);
            for (uint32_t i = old; i <= id; ++i)
                hud->graphs[i] = nullptr;
        }
        graph = new DxPerfGraph;
        graph->id = id;
        graph->seriesCount = seriesCount;
        graph->colors.Assign(colors, seriesCount);
        graph->minimum = range[0];
        graph->maximum = range[1];
        graph->toggleCount = std::min(toggleCount, 32u);
        graph->toggles = toggleState;
        MakeLabels(hud->device, &graph->names, seriesNames, seriesCount);
        if (graph->toggleCount)
            MakeLabels(hud->device, &graph->toggleNames, toggleNames, graph->toggleCount);
        const char16_t* titles[3] = {title ? title : u"", u"Legend", u"Toggles"};
        MakeLabels(hud->device, &graph->title, titles, 3);
        graph->series = new DxPerfSeries[seriesCount];
        hud->graphs[id] = graph;
        context->upcalls.idSetHeld(context->deviceIndex, GR_ID_PERF_GRAPH, id);
        return DDI_RESULT_OK;
    }
    // No points before the first draw.
    const uint32_t pointCount = graph->series[0].points.Count();
    if (!pointCount)
        return DDI_RESULT_OK;
    // A resize to a narrower back buffer can leave the column past the end; it then restarts at
    // the left.
    if (graph->column >= pointCount)
        graph->column = 0;
    const float span = graph->maximum - graph->minimum;
    for (uint32_t i = 0; i < graph->seriesCount && i < count; ++i) {
        TArray<DxPerfVertex>& points = graph->series[i].points;
        if (graph->column >= points.Count())
            continue;
        const float v = DxCmdF32(record, DDI_PERF_GRAPH_VALUES + 4 * i);
        // An empty range, like a NaN value, draws on the bottom line.
        float u = span != 0.0f ? (v - graph->minimum) / span : 0.0f;
        // Every comparison with NaN is false, so the negated test catches it here; u < 0 would let
        // it through.
        if (!(u > 0.0f))
            u = 0.0f;
        else if (u > 1.0f)
            u = 1.0f;
        // Screen y grows downwards, hence 1 - u. In a range of 0 to 50 a value of 12.5 gives u =
        // 0.25, and with a plot from 216 to 864 y is 702.
        points[graph->column].y = graph->top + (1.0f - u) * (graph->bottom - graph->top);
    }
    graph->column = (graph->column + 1) % pointCount;
    return DDI_RESULT_OK;
}

void DxPerfGraphRelease(DxContext* context, uint32_t graphId) {
    DxPerfHud* hud = context->perfHud;
    if (!hud || graphId >= hud->graphs.Count() || !hud->graphs[graphId])
        return;
    GraphDestroy(hud->graphs[graphId]);
    // Cleared before the cycle below, which tries its starting entry last and would otherwise
    // select the freed graph again.
    hud->graphs[graphId] = nullptr;
    if (hud->current == graphId)
        DxPerfHudCycle(hud, false);
}
