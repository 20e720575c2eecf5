// The cursor part: system and frame cursor art, hardware or software
// cursor, show count and the drag frame.
#include "engine/frame/frcursor.h"

#include <map>
#include <string>

#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"

namespace {

// Keeps one art record active at a time: the hovered frame's own if it has one, else a system
// cursor. FrameCursorSelect and FrameCursorSetSystem choose it, and the setters change records and
// pass the active one to Show. With a software model the change reaches the model at once. Without
// one the record is only marked dirty, and FrameCursorRender or FrameCursorApplyArt sends it to
// the device later. The first frame created builds the shared state and the last one destroyed
// releases it.
constexpr uint32_t FORMAT_DXT1 = 15;

// The default arrow: 8 x 8 DXT1 blocks, each colour word 0xFFFF0000 (black
// and white; index 2 grey, 3 transparent) and one index word.
constexpr uint32_t s_arrowIndices[64] = {
    0x14C4F0FC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x54545454, 0x15C5F1FC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x54545454, 0x15555555, 0x00C5F1FC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xF0C41454, 0x53531414, 0xFCFCFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFC, 0x3F3F4F4F, 0xC5C5F1F1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
};

FrameCursorArt s_sysArt[FRAME_CURSORS];
// Points into s_sysArt or at a frame's own record, so it must be moved away before that record is
// deleted.
FrameCursorArt* s_activeArt;
Frame* s_activeOwner;
// The system cursor used while no frame owns the cursor.
uint32_t s_systemIndex;
// Null means the device draws the cursor; many functions branch on this alone.
HGrModel s_swCursorModel;
uint32_t s_cursorCount;
// The cursor is drawn while this is 0 or more, so two hides need two shows.
int32_t s_showCount;
EvtMouseData s_position{};
Frame* s_dragFrame;
FrameId s_dragFrameId;
Coord2f s_dragOffset;

// Compares names without regard to case, so two spellings of one file name share a cache entry.
struct NameLess {
    bool operator()(const std::u16string& l, const std::u16string& r) const {
        return StrCmpI(l.c_str(), r.c_str()) < 0;
    }
};
std::map<std::u16string, HGrTexture, NameLess>& FileCache() {
    static auto& cache = *new std::map<std::u16string, HGrTexture, NameLess>;
    return cache;
}

// The cache owns the returned handle and callers must not close it; CopyTexture takes its own. The
// result of the first load is kept for a name until the last frame goes, so a file is not read
// again before then.
HGrTexture FileTexture(const char16_t* name) {
    auto it = FileCache().find(name);
    if (it != FileCache().end())
        return it->second;
    HGrTexture texture = GrTextureCreateFromFile(name, 0x44);
    FileCache()[name] = texture;
    return texture;
}

Frame* Checked(FrameId id) {
    ASSERTMSG(id, "frameId");
    return id ? FrameFromId(id) : nullptr;
}

// A record takes a handle of its new art rather than copying it into the
// texture it holds: that texture is shared (the system cursors' arrow, a
// system cursor a frame's art started from, a file of the art cache), and
// writing into it changed every cursor that shares it. Its material holds
// the old texture: it is made again on next use.
void CopyTexture(FrameCursorArt* art, HGrTexture source) {
    // A null source leaves the record with the picture it had.
    if (!source)
        return;
    // The new handle is taken before the old one is closed, because source may be the very texture
    // this record holds.
    HGrTexture texture = GrTextureDuplicate(source);
    HandleCloseSafe(art->texture);
    HandleCloseSafe(art->material);
    art->texture = texture;
    art->material = nullptr;
    art->dirty = 1;
}

// Releases the handles and zeroes the record but does not delete it: system records are static,
// and a frame's record is deleted by the caller.
void FreeArt(FrameCursorArt* art) {
    HandleCloseSafe(art->material);
    HandleCloseSafe(art->texture);
    *art = FrameCursorArt{};
}

// Makes the material on first use and keeps it in the record. The handle stays the record's own,
// so a caller that gives it away must duplicate it. Null when there is no texture.
HGrMaterial ArtMaterial(FrameCursorArt* art) {
    if (!art->material && art->texture) {
        uint32_t texOp = 7, texFlags = 0;
        art->material = GrMaterialCreate(1, &art->texture, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 11);
    }
    return art->material;
}

// The model takes the art: its material, and the hot spot as the offset.
void GiveModel(FrameCursorArt* art) {
    if (HGrMaterial material = ArtMaterial(art))
        GrModelSetSubmodelMaterial(s_swCursorModel, 0, material);
    // Shifts the quad so that the centre of the hot pixel lies on the cursor position. The hot
    // spot counts down from the top while the quad's y counts up, hence the 1 - y. Hot spot (0, 0)
    // gives -0.5 and -31.5 pixels; (16, 16) gives -16.5 and -15.5.
    float s = 32 * FrameGetPixelUnit();
    Coord3f offset = {-((float)art->hotSpot[0] / 32 + 1.0f / 64) * s,
                      -(1 - (float)art->hotSpot[1] / 32 - 1.0f / 64) * s, 0};
    GrTransformPush(2);
    GrTransformIdentity(2);
    GrTransformTranslate(2, &offset);
    GrModelSetTransform(s_swCursorModel, 0);
    GrTransformPop(2, 1);
}

void Show(FrameCursorArt* art) {
    if (s_swCursorModel)
        GiveModel(art);
    else
        art->dirty = 1;
}

// Positions are fractions of the virtual screen: x 0.5 on a width of 800 puts the model at 400.
// Does nothing while there is no root frame, so it may be called early.
void PlaceModel() {
    Frame* root = FrameRootOrNull();
    if (!s_swCursorModel || !root)
        return;
    FrameSetDrawTransformParentClip(root);
    float w, h;
    FrameGetVirtualScreen(&w, &h);
    Coord3f at = {s_position.x * w, s_position.y * h, 0};
    GrTransformTranslate(1, &at);
    GrModelSetFrustum(s_swCursorModel);
}

// Needs the texture of system cursor 0 to be in place. The quad is 32 pixels in frame units, so it
// must be built again when the pixel unit changes. The hot spot offset is not set here; GiveModel
// does that.
void CreateModel() {
    float s = 32 * FrameGetPixelUnit();
    FrameRect rect = {0, 0, s, s};
    HGrMaterial material = ArtMaterial(&s_sysArt[0]);
    // The quad takes over the handle it is given.
    s_swCursorModel = FrameModelQuad(&rect, {0, 0}, {1, 1}, static_cast<HGrMaterial>(HandleDuplicate(material)));
}

// Selecting the art that is already active does nothing. A caller that wants it shown again sets
// s_activeArt to null first, as ArtChanged does.
void Select(FrameCursorArt* art) {
    if (art == s_activeArt)
        return;
    s_activeArt = art;
    Show(art);
}

// A frame's first own art starts as a copy of system cursor 0, hot spot included, so a setter that
// changes only the texture still has a usable hot spot.
FrameCursorArt* OwnArt(Frame* frame) {
    if (!frame->cursor) {
        auto* art = new FrameCursorArt{};
        art->hotSpot[0] = s_sysArt[0].hotSpot[0];
        art->hotSpot[1] = s_sysArt[0].hotSpot[1];
        CopyTexture(art, s_sysArt[0].texture);
        frame->cursor = art;
    }
    return frame->cursor;
}

// After a frame's own art changed.
void ArtChanged(Frame* frame, bool hadArt, bool always) {
    // A record that was just created is not yet the active one, as the owner was showing a system
    // cursor; selecting the owner again picks it up. Changes to a frame that does not own the
    // cursor wait until it is selected.
    if (frame == s_activeOwner && (always || !hadArt)) {
        s_activeArt = nullptr;
        FrameCursorSelect(frame);
    } else if (frame == s_activeOwner && s_activeArt == frame->cursor) {
        Show(frame->cursor);
    }
}

}  // namespace

void FrameCursorPartCreate(Frame*) {
    // Counts frames; only the first one builds the shared state.
    if (!s_cursorCount++) {
        uint32_t blocks[128];
        // Interleaves the colour and index words: 64 blocks of two words fill the 128 words of a
        // 32 x 32 DXT1 picture.
        for (uint32_t i = 0; i < 64; ++i) {
            blocks[2 * i] = 0xFFFF0000;
            blocks[2 * i + 1] = s_arrowIndices[i];
        }
        const void* bits[1] = {blocks};
        Coord2u dims = {32, 32};
        HGrTexture arrow = GrTextureCreate(bits, FORMAT_DXT1, &dims, 1, 0x44);
        for (FrameCursorArt& art : s_sysArt) {
            art = FrameCursorArt{};
            CopyTexture(&art, arrow);
        }
        // Each system record took its own handle in CopyTexture, so this one can go.
        HandleCloseSafe(arrow);
        uint32_t flags = 0;
        GrDeviceEnumAdapters(GrDeviceSelectInterface(), 0, 0, nullptr, &flags, nullptr);
        // The model is made only after the system art, since CreateModel takes its material from
        // s_sysArt[0].
        if (!(flags & FRAME_ADAPTER_HARDWARE_CURSOR)) {
            CreateModel();
            PlaceModel();
        }
        s_activeArt = &s_sysArt[s_systemIndex];
        Show(s_activeArt);
    }
}

void FrameCursorPartDestroy(Frame* frame) {
    // The cursor is moved to a system record before the frame's own art is freed, so neither
    // s_activeArt nor the model is left with the dying frame's art.
    if (frame == s_activeOwner) {
        s_activeOwner = nullptr;
        Select(&s_sysArt[s_systemIndex]);
    }
    if (frame->cursor) {
        if (s_activeArt == frame->cursor)
            s_activeArt = &s_sysArt[s_systemIndex];
        FreeArt(frame->cursor);
        delete frame->cursor;
        frame->cursor = nullptr;
    }
    ASSERTMSG(s_cursorCount, "s_cursorCount");
    // Runs for the last frame only, so a frame created later builds the art, model and file cache
    // afresh.
    if (s_cursorCount && !--s_cursorCount) {
        HandleCloseSafe(s_swCursorModel);
        s_swCursorModel = nullptr;
        for (FrameCursorArt& art : s_sysArt)
            FreeArt(&art);
        for (auto& [name, texture] : FileCache())
            HandleCloseSafe(texture);
        FileCache().clear();
        s_activeArt = nullptr;
        s_systemIndex = 0;
        s_showCount = 0;
    }
}

// Copies the system cursor's present picture and hot spot into the frame's own art. A later
// FrameSetSystemCursorArt does not reach this frame.
void FrameSetCursor(FrameId frameId, uint32_t cursor) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
    Frame* frame = Checked(frameId);
    if (!frame || cursor >= FRAME_CURSORS)
        return;
    // Read before OwnArt, which creates the record and would make this true every time.
    bool had = frame->cursor;
    FrameCursorArt* art = OwnArt(frame);
    CopyTexture(art, s_sysArt[cursor].texture);
    art->hotSpot[0] = s_sysArt[cursor].hotSpot[0];
    art->hotSpot[1] = s_sysArt[cursor].hotSpot[1];
    ArtChanged(frame, had, false);
}

// Leaves the hot spot as it was. The caller keeps its own handle of the texture.
void FrameSetCursorTexture(FrameId frameId, HGrTexture texture) {
    ASSERTMSG(texture, "texture");
    Frame* frame = Checked(frameId);
    if (!frame || !texture)
        return;
    bool had = frame->cursor;
    CopyTexture(OwnArt(frame), texture);
    ArtChanged(frame, had, false);
}

void FrameSetCursorFile(FrameId frameId, const char16_t* filename) {
    ASSERTMSG(filename, "filename");
    Frame* frame = Checked(frameId);
    if (!frame || !filename)
        return;
    bool had = frame->cursor;
    CopyTexture(OwnArt(frame), FileTexture(filename));
    ArtChanged(frame, had, false);
}

// Sets picture and hot spot together; a null hotSpot means the top-left pixel.
void FrameSetCursorArt(FrameId frameId, const char16_t* filename, const int32_t hotSpot[2]) {
    ASSERTMSG(filename, "filename");
    Frame* frame = Checked(frameId);
    if (!frame || !filename)
        return;
    bool had = frame->cursor;
    FrameCursorArt* art = OwnArt(frame);
    CopyTexture(art, FileTexture(filename));
    art->hotSpot[0] = hotSpot ? hotSpot[0] : 0;
    art->hotSpot[1] = hotSpot ? hotSpot[1] : 0;
    ArtChanged(frame, had, true);
}

void FrameResetCursor(FrameId frameId) {
    Frame* frame = Checked(frameId);
    if (!frame || !frame->cursor)
        return;
    // Cleared before the delete so that no pointer to the freed record remains.
    if (s_activeArt == frame->cursor)
        s_activeArt = nullptr;
    FreeArt(frame->cursor);
    delete frame->cursor;
    frame->cursor = nullptr;
    // With its own art gone, the owner falls back to system cursor 0.
    if (frame == s_activeOwner) {
        s_activeArt = nullptr;
        FrameCursorSelect(frame);
    }
}

void FrameSetSystemCursorArt(uint32_t cursor, const char16_t* filename, const int32_t hotSpot[2]) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
    ASSERTMSG(filename, "filename");
    if (cursor >= FRAME_CURSORS || !filename)
        return;
    FrameCursorArt* art = &s_sysArt[cursor];
    CopyTexture(art, FileTexture(filename));
    art->hotSpot[0] = hotSpot ? hotSpot[0] : 0;
    art->hotSpot[1] = hotSpot ? hotSpot[1] : 0;
    // System art that is not active needs no call: Select shows it when its turn comes.
    if (art == s_activeArt)
        Show(art);
}

void FrameShowCursor(int show) {
    int32_t before = s_showCount;
    s_showCount += show ? 1 : -1;
    // FrameCursorRender tests the count itself before drawing the model, so only the device cursor
    // needs the steps below.
    if (s_swCursorModel)
        return;
    // Hiding took the cursor off the device, so going from -1 to 0 marks the art dirty to have it
    // sent again. Steps between other values, such as -2 to -1, change nothing on screen.
    if (show && before == -1 && s_activeArt)
        s_activeArt->dirty = 1;
    if (!show && before == 0)
        GrDeviceSetCursor(nullptr, nullptr, nullptr);
}

// A frame without own art gets system cursor 0, whatever s_systemIndex says; that index counts
// only when frame is null.
void FrameCursorSelect(Frame* frame) {
    FrameCursorArt* art;
    if (frame)
        art = frame->cursor ? frame->cursor : &s_sysArt[0];
    else
        art = &s_sysArt[s_systemIndex];
    s_activeOwner = frame;
    Select(art);
}

void FrameCursorSetSystem(uint32_t cursor) {
    if (cursor >= FRAME_CURSORS)
        return;
    // Remembered even while a frame owns the cursor, and used once the owner is null again.
    s_systemIndex = cursor;
    if (!s_activeOwner)
        Select(&s_sysArt[cursor]);
}

void FrameCursorMoved(const EvtMouseData* event) {
    s_position = *event;
    if (s_swCursorModel)
        PlaceModel();
    // The id is checked along with the pointer, as the drag frame may have been closed by other
    // means since the last move.
    if (s_dragFrame && FrameAlive(s_dragFrameId, s_dragFrame)) {
        float w, h;
        FrameGetVirtualScreen(&w, &h);
        Coord2f at = {event->x * w - s_dragOffset.x, event->y * h - s_dragOffset.y};
        FrameMoveTo(s_dragFrameId, &at);
    }
}

void FrameCursorApplyArt() {
    if (s_showCount < 0 || s_swCursorModel || !s_activeArt || !s_activeArt->dirty)
        return;
    // Clearing dirty afterwards keeps FrameCursorRender from sending the same art again.
    GrDeviceSetCursor(nullptr, s_activeArt->texture, s_activeArt->hotSpot);
    s_activeArt->dirty = 0;
}

void FrameCursorRender() {
    if (s_showCount < 0)
        return;
    if (s_swCursorModel) {
        GrDeviceRenderModels(nullptr, 1, &s_swCursorModel, 1);
    } else if (s_activeArt && s_activeArt->dirty) {
        GrDeviceSetCursor(nullptr, s_activeArt->texture, s_activeArt->hotSpot);
        s_activeArt->dirty = 0;
    }
}

void FrameCursorDisplayChanged() {
    if (!s_swCursorModel)
        return;
    HandleClose(s_swCursorModel);
    s_swCursorModel = nullptr;
    // The new quad carries the material of system cursor 0 and no offset, so the active art must
    // be given to it again before it is placed.
    CreateModel();
    ASSERTMSG(s_activeArt, "s_activeArt");
    if (s_activeArt)
        GiveModel(s_activeArt);
    PlaceModel();
}

void FrameCursorOnMouseRelative(const EventInfo* info, const void* payload) {
    // A payload of any other size is ignored. A nonzero word raises the show count and zero lowers
    // it.
    if (info->bytes != 4)
        return;
    uint32_t word;
    MemCopy(&word, payload, 4);
    FrameShowCursor(word != 0);
}

FrameId FrameCreateDragFrame(uint32_t styles, FrameProc frameProc, void* createParam, const Coord2f* size,
                             const Coord2f* offset) {
    // One drag frame at a time. The pointer stays set until FrameCloseDragFrame clears it, so that
    // call must come before the next create.
    ASSERTMSG(frameProc && !s_dragFrame, "frameProc && !s_dragFrame");
    if (!frameProc || s_dragFrame)
        return 0;
    Frame* frame = FrameObjectCreate(FrameGetRoot(), styles | FRAME_STYLE_POPUP, -2, frameProc, createParam, nullptr);
    if (!frame)
        return 0;
    FrameId id = frame->msg.m_id;
    s_dragFrame = frame;
    s_dragFrameId = id;
    s_dragOffset = offset ? *offset : Coord2f{0, 0};
    FrameSetDragFrame(frame);
    // The frame lies under the cursor and would otherwise take the mouse hits meant for the frames
    // below it.
    FrameSetMouseFlags(id, 0, ~0u);
    float w, h;
    FrameGetVirtualScreen(&w, &h);
    FrameSetDrawTransformParentClip(FrameGetRoot());
    Coord3f cursor = {s_position.x * w, s_position.y * h, 0};
    GrTransformTranslate(1, &cursor);
    // Uses the last known cursor position, so the frame starts in place without waiting for a
    // mouse move. With the cursor at 400 and an offset of 10, its x is 390.
    Coord2f at = {s_position.x * w - s_dragOffset.x, s_position.y * h - s_dragOffset.y};
    Coord2f dims = size ? *size : Coord2f{0, 0};
    FrameSetPosition(id, &at, &dims);
    return id;
}

int FrameCloseDragFrame() {
    Frame* frame = s_dragFrame;
    FrameId id = s_dragFrameId;
    // Cleared before the close message, so code run by the close sees no drag frame. A frame that
    // refuses to close stops following the cursor all the same.
    s_dragFrame = nullptr;
    s_dragFrameId = 0;
    if (!frame || !FrameAlive(id, frame))
        return 0;
    FrameSetDragFrame(nullptr);
    return FrameMsgClose(frame);
}

// Null before the first frame and after the last. The pointer is to the live record, so it must
// not be kept across a cursor change.
const FrameCursorArt* FrameCursorActiveArt() {
    return s_activeArt;
}

const FrameCursorArt* FrameCursorSystemArt(uint32_t cursor) {
    return cursor < FRAME_CURSORS ? &s_sysArt[cursor] : nullptr;
}

HGrModel FrameCursorModel() {
    return s_swCursorModel;
}

int32_t FrameCursorShowCount() {
    return s_showCount;
}
