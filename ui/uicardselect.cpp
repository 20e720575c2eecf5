/*
 * Runs a carousel of cards in a 3D view inside a frame. Messages reach UiCardSelectProc, which
 * hands the carousel's own to the instance's methods and passes the rest to the shared control
 * procedure. Each render message drives Update, which moves the springs, places the cards on the
 * path and finds the one under the mouse; OnCustomRender then draws the cards Update marked
 * visible. Mouse and keys both end in Select, which informs the owner and scrolls the card into
 * view. Card count and plate model are shared by the carousels, so the plate lives as long as
 * there is a card.
 */
#include "ui/uicardselect.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frfont.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "ui/uiapi.h"
#include "ui/uicardplate.h"
#include "ui/uicardselectint.h"
#include "ui/uilang.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float BORDER_WIDTH = 0.0234375f;
// The eye looks along +z, so a smaller z is nearer to it: the border at -0.015 stands in front of
// the picture at -0.005.
constexpr float BORDER_DEPTH = -0.015f;
constexpr float PICTURE_DEPTH = -0.005f;
// The plate's half width is 0.195, so a corner group moved to 0.18036 inside the card's corner
// reaches 0.195 - 0.18036 = 0.01464 beyond the card's edge.
constexpr float PLATE_INSET = 0.18036f;
constexpr float LABEL_SHIFT = 0.46875f;
constexpr float PICK_TOLERANCE = 0.01f;
// Vertical labels in this text language stack their characters.
constexpr uint32_t UI_CARD_STACKED_LANGUAGE = 7;

// Cards in all carousels together. Add builds s_plate when this leaves 0, and DestroyCard closes
// it when this returns to 0.
uint32_t s_cardCount;
HGrModel s_plate;
// Living instances, entered by OnCreate and removed by the destructor, so that UiCardSelectOf can
// find one by its frame.
std::vector<UiCardSelect*> s_live;

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Zero stays zero: a degenerate basis must not turn into NaN transforms.
Coord3f Normalized(const Coord3f& v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length <= 0.0f)
        return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

struct PosUvVertex {
    float x, y, z, u, v;
};

HGrGeoset CreateQuadGeoset(const PosUvVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                           uint32_t indexCount) {
    return GrGeosetCreate(vertexCount, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, indexCount, indices, 0);
}

HGrMaterial CreateTexturedMaterial(HGrTexture texture, uint32_t texFlags) {
    uint32_t op = GR_TEXOP_LOAD;
    int32_t set = 0, transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, &set, &transform, 0, GR_SORT_DEFAULT);
    return material;
}

HGrTexture ArtTexture(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, 0);
}

// The border: two rings between the card's edge and a band inside it; the
// first ring takes the upper half of the art, the second the lower, and
// texture columns 0 to 1 run once around the ring.
HGrModel CreateBorder(const float rect[4]) {
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    float w = BORDER_WIDTH;
    // The first corner is repeated as the fifth point, so that u can reach 1 there; sharing the
    // vertex would make the last side run back from 0.75 to 0.
    const float outer[5][2] = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}, {x0, y1}};
    const float inner[5][2] = {{x0 + w, y1 - w}, {x1 - w, y1 - w}, {x1 - w, y0 + w}, {x0 + w, y0 + w}, {x0 + w, y1 - w}};
    HGrTexture texture = ArtTexture(CARDSELECT_ART_BORDER);
    HGrGeoset geosets[2] = {};
    HGrMaterial materials[2] = {};
    for (uint32_t ring = 0; ring < 2; ++ring) {
        // Both rings cover the same band and differ only in v: 0.5 to 1 for the first, 0 to 0.5
        // for the second, from the outer edge inwards.
        float vTop = ring == 0 ? 0.5f : 0.0f, vBottom = ring == 0 ? 1.0f : 0.5f;
        PosUvVertex vertices[10];
        for (uint32_t k = 0; k < 5; ++k) {
            float u = 0.25f * (float)k;
            vertices[2 * k] = {outer[k][0], outer[k][1], BORDER_DEPTH, u, vTop};
            vertices[2 * k + 1] = {inner[k][0], inner[k][1], BORDER_DEPTH, u, vBottom};
        }
        uint16_t indices[24];
        // Each side is a quad between two neighbouring outer and inner pairs. Side 0 uses vertices
        // 0 to 3, side 3 uses 6 to 9, which makes 4 * 6 = 24 indices.
        for (uint16_t k = 0; k < 4; ++k) {
            uint16_t a = (uint16_t)(2 * k), b = (uint16_t)(a + 1), c = (uint16_t)(a + 2), d = (uint16_t)(a + 3);
            uint16_t quad[6] = {a, c, b, b, c, d};
            std::memcpy(indices + 6 * k, quad, sizeof(quad));
        }
        geosets[ring] = CreateQuadGeoset(vertices, 10, indices, 24);
        materials[ring] = CreateTexturedMaterial(texture, GR_TEXFLAG_TRANSFORM);
    }
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    // The handles made here are closed once the model is built; the returned model is the caller's
    // to close, and DestroyCard does so for a card.
    for (uint32_t ring = 0; ring < 2; ++ring) {
        HandleCloseSafe(geosets[ring]);
        HandleCloseSafe(materials[ring]);
    }
    HandleCloseSafe(texture);
    return model;
}

// The picture is also the shape that Update and Pick test the mouse against. The material comes
// with the message and is not closed here, unlike the geoset this function makes.
HGrModel CreatePicture(const float rect[4], const UiCardSelectAddMsg& msg) {
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const float* t = msg.texRect;  // left, bottom, right, top
    PosUvVertex vertices[4] = {{x0, y1, PICTURE_DEPTH, t[0], t[3]},
                               {x1, y1, PICTURE_DEPTH, t[2], t[3]},
                               {x0, y0, PICTURE_DEPTH, t[0], t[1]},
                               {x1, y0, PICTURE_DEPTH, t[2], t[1]}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = CreateQuadGeoset(vertices, 4, indices, 6);
    HGrMaterial material = msg.material;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(geoset);
    return model;
}

// The plate's second layer: a soft white spot that lights the tile's middle.
HGrTexture CreateHighlightTexture() {
    // Static, so the bits outlive the call; each call writes the same values again.
    static uint32_t texels[32 * 32];
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            float dx = ((float)x / 32.0f - 0.5f) * 2.0f, dy = ((float)y / 32.0f - 0.5f) * 2.0f;
            float fall = 1.0f - std::sqrt(dx * dx + dy * dy);
            if (fall < 0.0f)
                fall = 0.0f;
            // The brightness falls with the square of the distance: 200 in the middle, 50 halfway
            // to the edge and 0 from the edge outwards. As this layer is added to the art, black
            // texels leave the art unchanged.
            uint32_t c = (uint32_t)std::floor(200.0f * fall * fall);
            texels[y * 32 + x] = 0xFF000000u | (c << 16) | (c << 8) | c;
        }
    }
    const void* bits = texels;
    Coord2u dims = {32, 32};
    return GrTextureCreate(&bits, GR_FMT_ARGB_8888, &dims, 1, 0);
}

HGrModel CreateSharedPlate() {
    const UiCardPlateMesh& mesh = UiCardPlateGetMesh();
    // Each of the mesh's four vertex groups gets a transform of its own, which PlaceCard later
    // sets to one corner of the card. The order is upper left, upper right, lower left, lower
    // right in both places.
    const uint32_t transformIndices[4] = {0, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreateGrouped(mesh.vertexCount, UI_CARD_PLATE_FVF, mesh.vertices, mesh.indexCount,
                                             mesh.indices, 4, nullptr, 4, transformIndices, 0);
    HGrTexture textures[2] = {ArtTexture(CARDSELECT_ART_PLATE), CreateHighlightTexture()};
    const uint32_t ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_ADD};
    // Only the highlight layer takes the texture transform; the art keeps the mesh's own
    // coordinates.
    const uint32_t flags[2] = {0, GR_TEXFLAG_TRANSFORM};
    const int32_t sets[2] = {0, 0};
    const int32_t transforms[2] = {0, 0};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, flags, sets, transforms, 0, GR_SORT_DEFAULT);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(textures[0]);
    HandleCloseSafe(textures[1]);
    return model;
}

}  // namespace

uint32_t UiCardSelectLiveCards() {
    return s_cardCount;
}

UiCardSelect* UiCardSelectOf(FrameId frameId) {
    for (UiCardSelect* instance : s_live)
        if (instance->m_frameId == frameId)
            return instance;
    return nullptr;
}

// The instance leaves s_live first, so a lookup by frame no longer finds it while its cards are
// released.
UiCardSelect::~UiCardSelect() {
    std::erase(s_live, this);
    Clear();
}

// Uses the scroll as it stands now, not its target. The index is signed because ScrollIntoView may
// ask for a position outside the row.
float UiCardSelect::PathPos(int32_t index) const {
    return UiCardPathPos(index, m_cards.Count(), m_params.visibleCards, scroll.current);
}

bool UiCardSelect::IsOnPath(uint32_t index) const {
    return UiCardIsOnPath(PathPos((int32_t)index));
}

// The input points to the pointer to the create parameter. The parameter is copied into m_params,
// so nothing here refers to the caller's record afterwards.
void UiCardSelect::OnCreate(uintptr_t input) {
    const void* param = input ? *reinterpret_cast<void* const*>(input) : nullptr;
    ASSERTMSG(param, "msg.createParam");
    std::memcpy(&m_params, param, sizeof(m_params));
    s_live.push_back(this);
    ASSERTMSG(m_params.visibleCards >= 2, "m_params.visibleCards >= 2");
    outerRect[0] = -m_params.width / 2;
    outerRect[1] = -m_params.height / 2;
    outerRect[2] = m_params.width / 2;
    outerRect[3] = m_params.height / 2;
    for (int i = 0; i < 4; ++i)
        innerRect[i] = 0.875f * outerRect[i];
    // Gives the view and the path usable values before the first layout message comes. Labels are
    // left out, as there are no cards yet.
    Layout(1.0f, 1.0f, false);
    FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    FrameRegisterMsg(m_frameId, FRAME_MSG_RENDER);
    // The same range that OnKey accepts; the two have to change together.
    for (uint32_t key = 28; key <= 31; ++key)
        FrameRegisterKey(m_frameId, key, 4);
}

// Refits the view and rebuilds the path for a frame of w x h. With labels set it also measures how
// large a card appears at depth farZ and lays the labels out again for that size.
void UiCardSelect::Layout(float w, float h, bool labels) {
    frameSize[0] = w;
    frameSize[1] = h;
    UiCardViewFit(m_params, w, h, &viewWidth, &fov);
    path.SetCount(UiCardPathPointCount(m_params));
    UiCardPathBuild(m_params, viewWidth, path.Ptr());
    if (!labels)
        return;
    BeginView();
    Coord3f corners[3] = {{innerRect[0], innerRect[1], m_params.farZ},
                          {innerRect[2], innerRect[1], m_params.farZ},
                          {innerRect[0], innerRect[3], m_params.farZ}};
    const GrMatrix* view = GrTransformGetTop(GR_TRANSFORM_VIEW);
    const GrMatrix* projection = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    Coord2f screen[3];
    for (int i = 0; i < 3; ++i) {
        Coord3f v = GrMatrixApplyPoint(view, &corners[i]);
        Coord3f c = GrMatrixApplyPoint(projection, &v);
        // A depth of 0 would divide by zero, so 1 takes its place.
        float depth = c.z != 0.0f ? c.z : 1.0f;
        screen[i] = {c.x / depth, c.y / depth};
    }
    EndView();
    // Screen positions run from -1 to 1, hence the half. A card spanning 0.4 of them in a frame
    // 800 wide is 160 units across at labelScale 1, but 80 at labelScale 2, where text of the same
    // size fills twice the share of the card.
    float across = std::fabs(screen[1].x - screen[0].x) * 0.5f * w / m_params.labelScale;
    float up = std::fabs(screen[2].y - screen[0].y) * 0.5f * h / m_params.labelScale;
    labelPixelScale[0] = across;
    labelPixelScale[1] = up;
    // Leads back from label units to card units: 0.875 over 160 is about 0.0055. A frame without
    // extent gives 0 instead of an infinite scale.
    labelUnitScale = {across > 0.0f ? (innerRect[2] - innerRect[0]) / across : 0.0f,
                      up > 0.0f ? (innerRect[3] - innerRect[1]) / up : 0.0f, 1.0f};
    for (uint32_t i = 0; i < m_cards.Count(); ++i)
        LayoutLabel(i);
}

void UiCardSelect::OnLayout(uintptr_t input) {
    const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(input);
    Layout(msg->width, msg->height, true);
}

// Pushes the projection and view matrices, so each call needs its EndView, also before an early
// return. Nothing drawn by other frames sees the change once both are popped.
void UiCardSelect::BeginView() const {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    Coord3f eye = {0.0f, 0.0f, UI_CARD_EYE_Z}, target = {0.0f, 0.0f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    float aspect = (frameSize[0] > 0.0f && frameSize[1] > 0.0f) ? frameSize[0] / frameSize[1] : 1.0f;
    // Half the width of the view at distance 100, so fov is the horizontal angle and the height
    // follows from the aspect. For UI_CARD_FOV_WIDE p is about 76.7, and at aspect 2 the half
    // height is about 38.4.
    float p = 100.0f * std::tan(fov / 2.0f);
    const float rect[4] = {-p, -p / aspect, p, p / aspect};
    GrTransformPerspectiveRect(GR_TRANSFORM_PROJECTION, rect, 100.0f);
}

void UiCardSelect::EndView() const {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// Appends a card and its fade spring. Both arrays share their indices, so they have to grow and be
// emptied together.
void UiCardSelect::Add(const UiCardSelectAddMsg& msg) {
    auto* card = new UiCard;
    std::memcpy(card->rect, innerRect, sizeof(card->rect));
    card->flags = msg.enabled ? CARD_ENABLED : 0;
    card->border = CreateBorder(card->rect);
    card->picture = CreatePicture(card->rect, msg);
    // The old count is tested: the first card of all carousels builds the plate, later ones reuse
    // it. Each card works on a clone, because PlaceCard writes the card's own transforms into it.
    if (!s_cardCount++)
        s_plate = CreateSharedPlate();
    card->plate = s_plate ? GrModelClone(s_plate) : nullptr;
    m_cards.Add(card);
    m_fadeIn.Add(UiSpring{0.2f, 0.0f, 1.0f, 0.0f});
    ASSERTMSG(m_fadeIn.Count() == m_cards.Count(), "m_fadeIn.Count() == m_cards.Count()");
}

// Frees the card but leaves its pointer in m_cards; Clear empties the array right after. The last
// card anywhere also takes the shared plate with it, and the next Add builds a new one.
void UiCardSelect::DestroyCard(UiCard* card) {
    HandleCloseSafe(card->plate);
    for (HGrModel model : card->labelModels)
        HandleCloseSafe(model);
    card->labelModels.Destroy();
    HandleCloseSafe(card->picture);
    HandleCloseSafe(card->border);
    delete card;
    ASSERTMSG(s_cardCount, "s_cardCount");
    if (!--s_cardCount) {
        HandleCloseSafe(s_plate);
        s_plate = nullptr;
    }
}

void UiCardSelect::Clear() {
    for (UiCard* card : m_cards)
        DestroyCard(card);
    m_cards.Clear();
    m_fadeIn.Clear();
    // A selection names a card; with the cards gone it would name whatever
    // card is added next at that index, or none at all.
    selected = CARDSELECT_NONE;
}

void UiCardSelect::Disable(uint32_t index) {
    ASSERTMSG(index < m_cards.Count(), "msg.index < m_cards.Count()");
    // The flag goes before the search for a successor, so the search can't return this card.
    // LayoutLabel redraws the label in grey.
    m_cards[index]->flags &= ~CARD_ENABLED;
    LayoutLabel(index);
    if (selected != index)
        return;
    TArray<bool> enabled;
    for (UiCard* card : m_cards)
        enabled.Add((card->flags & CARD_ENABLED) != 0);
    // Moves the selection to the next enabled card, with sound and notice as for a click:
    // disabling the selected card 3 of 0 to 3 tries card 0 first. With none enabled the selection
    // stays where it is.
    int32_t next = UiCardStepEnabled(enabled.Ptr(), enabled.Count(), (int32_t)index, 1);
    if (next >= 0)
        Select((uint32_t)next, 0);
}

void UiCardSelect::Enable(uint32_t index) {
    ASSERTMSG(index < m_cards.Count(), "msg.index < m_cards.Count()");
    m_cards[index]->flags |= CARD_ENABLED;
    LayoutLabel(index);
}

// Starts the entrance again: the cards turn in one after another, and clearing CARD_APPEARED lets
// each play its sound once more.
void UiCardSelect::RestartFade() {
    fadeState = 0;
    fadeTime = 0.0f;
    for (UiSpring& fade : m_fadeIn) {
        fade.current = 0.0f;
        fade.target = 1.0f;
    }
    for (UiCard* card : m_cards)
        card->flags &= ~CARD_APPEARED;
}

// Sets the selection without the sound, the notice and the selected look that Select brings.
// Update still highlights the card, because it treats the selected index like a hovered one.
void UiCardSelect::SetSelected(uint32_t index) {
    ASSERTMSG(index < m_cards.Count(), "msg.index < m_cards.Count()");
    selected = index;
    ScrollIntoView();
}

void UiCardSelect::SetMaterial(uint32_t index, HGrMaterial material) {
    ASSERTMSG(index < m_cards.Count(), "msg.index < m_cards.Count()");
    GrModelSetSubmodelMaterial(m_cards[index]->picture, 0, material);
}

// Stores the coded text and asks for its decoding, with the card's index as key; the answer comes
// to OnText. Until then decodedStart says there is nothing to lay out, and the label models of the
// previous text stay in use.
void UiCardSelect::SetLabel(const UiCardSelectLabelMsg& msg) {
    ASSERTMSG(msg.index < m_cards.Count(), "msg.index < m_cards.Count()");
    UiCard* card = m_cards[msg.index];
    card->labelText.clear();
    if (msg.text)
        for (const char16_t* c = msg.text; *c; ++c)
            card->labelText.push_back(*c);
    // The terminator is stored even for a null text, so the buffer is not empty and marks the card
    // as having a label.
    card->labelText.push_back(0);
    card->decodedStart = CARDSELECT_NONE;
    if (msg.flags & 1)
        card->flags |= CARD_VERTICAL_LABEL;
    else
        card->flags &= ~CARD_VERTICAL_LABEL;
    FrameTextCreateTag(m_frameId, card->labelText.data(), msg.index);
}

void UiCardSelect::OnText(uintptr_t input) {
    const auto* msg = reinterpret_cast<const FrameTextTagMsg*>(input);
    // The key may name a card that is gone by the time the text arrives, for instance after Clear.
    if (msg->key >= m_cards.Count() || !msg->text)
        return;
    UiCard* card = m_cards[msg->key];
    if (card->labelText.empty())
        return;
    // Keep the coded text and its terminator; the decoded text follows it.
    size_t codedEnd = std::char_traits<char16_t>::length(card->labelText.data()) + 1;
    card->labelText.resize(codedEnd);
    card->decodedStart = (uint32_t)codedEnd;
    for (const char16_t* c = msg->text; *c; ++c)
        card->labelText.push_back(*c);
    card->labelText.push_back(0);
    LayoutLabel(msg->key);
}

// Asks for the labels' texts again. The decoded part is cut off and only the coded part kept,
// since that is what the tag is made from; each label is laid out when its answer arrives.
void UiCardSelect::OnTextScale(uintptr_t) {
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        UiCard* card = m_cards[i];
        if (card->labelText.empty())
            continue;
        size_t codedEnd = std::char_traits<char16_t>::length(card->labelText.data()) + 1;
        card->labelText.resize(codedEnd);
        card->decodedStart = CARDSELECT_NONE;
        FrameTextCreateTag(m_frameId, card->labelText.data(), i);
    }
}

// Builds the text models of a label in label units and the offset that puts them in place;
// PlaceCard scales them to the card. Does nothing until the text is decoded, so it may be called
// for cards without a label.
void UiCardSelect::LayoutLabel(uint32_t index) {
    UiCard* card = m_cards[index];
    if (card->decodedStart == CARDSELECT_NONE)
        return;
    uint32_t color = (card->flags & CARD_ENABLED) ? 0xFFFFFFFFu : 0xFFA0A0A0u;
    const char16_t* text = card->labelText.data() + card->decodedStart;
    uint32_t length = (uint32_t)std::char_traits<char16_t>::length(text);
    float across = labelPixelScale[0], up = labelPixelScale[1];
    bool vertical = (card->flags & CARD_VERTICAL_LABEL) != 0;
    // A vertical label runs along the card's height, so the box's sides change places.
    FrameRect box = vertical ? FrameRect{0, 0, up, across} : FrameRect{0, 0, across, up};
    TArray<HGrModel> models;
    // PlaceCard tells stacked labels from others by whether glyphs has entries, so old ones have
    // to go before either branch.
    card->glyphs.clear();
    if (vertical && UiLanguageGetEffective(0) == UI_CARD_STACKED_LANGUAGE && length) {
        // Characters stand one below another, upright.
        float summed = 0.0f;
        FrameRect last = {};
        for (uint32_t i = 0; i < length; ++i) {
            FrameRect bounds = {};
            FrameTextParams params = {};
            params.bounds = &bounds;
            // Notes where this character's models begin in the common list. PlaceCard uses the
            // range to move each character by itself.
            uint32_t first = models.Count();
            FrameSetText(m_frameId, text + i, 1, &box, 64, FRAME_TEXT_STYLE_DEFAULT, 0, color, &params, &models);
            card->glyphs.push_back({{bounds.x0, bounds.y0, bounds.x1, bounds.y1}, first, models.Count() - first});
            summed += bounds.y1 - bounds.y0;
            last = bounds;
        }
        card->labelOffset[0] = -(last.x0 + last.x1) / 2.0f;
        // The summed heights raise the column, because PlaceCard steps downwards from the first
        // character: three characters 12 high are shifted by 0, 12 and 24.
        card->labelOffset[1] = summed - last.y0 - LABEL_SHIFT * up;
        // The old models are closed before the new list takes their place; the move alone would
        // not be an explicit release of these handles.
        for (HGrModel model : card->labelModels)
            HandleCloseSafe(model);
        card->labelModels = std::move(models);
        return;
    }
    FrameRect bounds = {};
    FrameTextParams params = {};
    params.bounds = &bounds;
    FrameSetText(m_frameId, text, length, &box, 64, FRAME_TEXT_STYLE_DEFAULT, 0, color, &params, &models);
    float left = bounds.x0, bottom = bounds.y0, right = bounds.x1;
    if (vertical) {
        card->labelOffset[0] = -LABEL_SHIFT * up - left;
        card->labelOffset[1] = -bottom - LABEL_SHIFT * across;
    } else {
        // Centres the text across and puts its lower edge 0.46875 of the height below the middle.
        // With up = 160 that is 75 below, 5 above the card's lower edge at 80.
        card->labelOffset[0] = -(left + right) / 2.0f;
        card->labelOffset[1] = -bottom - LABEL_SHIFT * up;
    }
    for (HGrModel model : card->labelModels)
        HandleCloseSafe(model);
    card->labelModels = std::move(models);
}

// Only stores the position; the next Update uses it for hovering and for scrolling at the edges.
void UiCardSelect::OnMouseMove(uintptr_t input) {
    const auto* msg = reinterpret_cast<const FrameMouseMsg*>(input);
    mouse[0] = msg->x;
    mouse[1] = msg->y;
}

void UiCardSelect::OnRender(uintptr_t input) {
    Update(*reinterpret_cast<const float*>(input));
}

// Advances the carousel by one frame. The order matters: the scroll has to be settled and limited
// before path positions are taken from it, and a card has to be placed before the mouse is tested
// against its picture.
void UiCardSelect::Update(float seconds) {
    uint32_t n = m_cards.Count();
    uint32_t v = m_params.visibleCards;
    // The first two frames after a restart only count up, so a long frame at the start does not
    // use up part of the entrance. Time runs from the third frame on.
    if (fadeState < 2)
        ++fadeState;
    else
        fadeTime += seconds;
    for (uint32_t i = 0; i < n; ++i) {
        // Spreads the starts over half a second: five cards begin at 0, 0.125, 0.25, 0.375 and
        // 0.5. A single card has no delay, which also avoids dividing by n - 1 = 0.
        float delay = n > 1 ? 0.5f * (float)i / (float)(n - 1) : 0.0f;
        if (fadeTime - delay > 0.0f) {
            UiSmoothDampStep(&m_fadeIn[i], seconds);
            if (!(m_cards[i]->flags & CARD_APPEARED)) {
                m_cards[i]->flags |= CARD_APPEARED;
                UiPlaySound(CARDSELECT_SOUND_APPEAR);
            }
        }
    }
    // Stays open until the end of the loop, so the mouse ray is made in the same view the cards
    // are drawn in.
    BeginView();
    Coord3f rayOrigin, rayDirection;
    GrTransformUnprojectPoint(&rayOrigin, mouse[0], mouse[1], 0);
    GrTransformUnprojectDirection(&rayDirection, mouse[0], mouse[1]);
    UiSmoothDampStep(&scroll, seconds);
    bool underMouse = FrameIsMouseOver(m_frameId) != 0;
    // Edge scrolling waits until the row has come to rest, so it does not fight a scroll under
    // way. Moving current and target alike keeps the spring from pulling the row back.
    if (underMouse && std::fabs(scroll.current - scroll.target) < 0.001f) {
        float delta = UiCardEdgeScroll(mouse[0], v, seconds);
        scroll.current += delta;
        scroll.target += delta;
    }
    float limit = UiCardScrollLimit(n, v);
    // With all cards in reach the row returns to the middle at once. Otherwise both values are
    // limited, since a target beyond the limit would keep pulling the row against its end.
    if (limit <= 0.0f) {
        scroll.current = scroll.target = 0.0f;
    } else {
        scroll.current = std::fmin(std::fmax(scroll.current, -limit), limit);
        scroll.target = std::fmin(std::fmax(scroll.target, -limit), limit);
    }
    for (uint32_t i = 0; i < n; ++i) {
        UiCard* card = m_cards[i];
        float t = PathPos((int32_t)i);
        // UiCardPathEval accepts only 0 to 1, so cards off the path are hidden and neither placed
        // nor tested.
        if (!UiCardIsOnPath(t)) {
            card->flags &= ~CARD_VISIBLE;
            continue;
        }
        // A card stays hidden until its entrance has begun; at 0 it is turned edge-on.
        if (m_fadeIn[i].current > 0.0f)
            card->flags |= CARD_VISIBLE;
        else
            card->flags &= ~CARD_VISIBLE;
        // The selected look outranks the highlight, so a selected card under the mouse grows to
        // 1.2, not 1.1.
        card->scaleSpring.target = (card->flags & CARD_SELECTED_LOOK)  ? 1.2f
                                   : (card->flags & CARD_HIGHLIGHTED) ? 1.1f
                                                                       : 1.0f;
        UiSmoothDampStep(&card->scaleSpring, seconds);
        // Half a round per second, wrapped at 1, so the border's pattern goes once around in two
        // seconds.
        card->borderPhase = std::fmod(card->borderPhase + 0.5f * seconds, 1.0f);
        Coord3f position, tangent;
        UiCardPathEval(path.Ptr(), path.Count(), t, &position, &tangent);
        PlaceCard(i, position, tangent);
        float distance = std::numeric_limits<float>::infinity();
        bool hit = underMouse && card->picture &&
                   GrModelRayTest(card->picture, &rayOrigin, &rayDirection, PICK_TOLERANCE, &distance, 0);
        // Selected cards are highlighted too, but the notice's flag tells only of the mouse.
        // Selecting a card elsewhere therefore sends 0 for it, and moving the mouse onto a card
        // already highlighted sends nothing.
        bool highlighted = hit || i == selected;
        uint32_t hovered = hit ? 1 : 0;
        bool was = (card->flags & CARD_HIGHLIGHTED) != 0;
        if (highlighted != was) {
            card->flags ^= CARD_HIGHLIGHTED;
            UiCardSelectNotify notify = {hovered, i};
            FrameNotify(m_frameId, CARDSELECT_NOTIFY_HOVER, 0, reinterpret_cast<uintptr_t>(&notify));
            // No hover sound in the first frame after a restart, when a selected card may light up
            // without the user's doing.
            if (fadeState != 1)
                UiPlaySound(CARDSELECT_SOUND_HOVER);
        }
    }
    EndView();
}

// Builds the card's world transform and writes it into its models. Calls apply to the points in
// reverse order: scaled first, then turned for the entrance, then set along the path's direction
// at the position.
void UiCardSelect::PlaceCard(uint32_t index, const Coord3f& position, Coord3f tangent) {
    UiCard* card = m_cards[index];
    // A path of one point has no direction, which happens with visibleCards 2; the card then faces
    // straight ahead.
    if (tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z < 1e-8f)
        tangent = {1.0f, 0.0f, 0.0f};
    Coord3f x = Normalized(tangent);
    // The axes form the matrix's columns. For a tangent along +x they come out as the world's own
    // axes, so a card in the middle of the path stands upright and unturned.
    Coord3f z = Normalized(Cross(x, {0.0f, 1.0f, 0.0f}));
    Coord3f y = Cross(z, x);
    const float row0[4] = {x.x, y.x, z.x, position.x};
    const float row1[4] = {x.y, y.y, z.y, position.y};
    const float row2[4] = {x.z, y.z, z.z, position.z};
    Coord3f xAxis = {1.0f, 0.0f, 0.0f};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, row0, row1, row2);
    // The entrance tips the card up about its x axis: a fade of 0 gives a quarter turn back, 0.5
    // gives -45 degrees and 1 none.
    GrTransformRotate(GR_TRANSFORM_WORLD, m_fadeIn[index].current * PI / 2.0f - PI / 2.0f, &xAxis);
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, card->scaleSpring.current);
    if (card->picture)
        GrModelSetTransform(card->picture, 0);
    if (card->border) {
        GrModelSetTransform(card->border, 0);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Moves the texture along u, which runs around the border, so the pattern travels while
        // the geometry stays.
        Coord3f shift = {-card->borderPhase, 0.0f, 0.0f};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &shift);
        GrModelSetTexTransform(card->border, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (card->plate) {
        const float* r = card->rect;
        const Coord3f corners[4] = {{r[0] + PLATE_INSET, r[3] - PLATE_INSET, 0.0f},
                                    {r[2] - PLATE_INSET, r[3] - PLATE_INSET, 0.0f},
                                    {r[0] + PLATE_INSET, r[1] + PLATE_INSET, 0.0f},
                                    {r[2] - PLATE_INSET, r[1] + PLATE_INSET, 0.0f}};
        for (uint32_t g = 0; g < 4; ++g) {
            // Pushed and popped for each corner, so each offset starts from the card's transform
            // and not from the previous corner.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, &corners[g]);
            GrModelSetTransform(card->plate, g);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        Coord3f half = {0.5f, 0.5f, 0.0f}, flip = {0.5f, -0.5f, 1.0f};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &half);
        GrTransformScale(GR_TRANSFORM_TEXTURE, &flip);
        GrModelSetTexTransform(card->plate, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (card->labelModels.Count() && !card->glyphs.empty()) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        // Label models are in label units; this scale brings them to card units, and the offset
        // after it is therefore given in label units.
        GrTransformScale(GR_TRANSFORM_WORLD, &labelUnitScale);
        Coord3f offset = {card->labelOffset[0], card->labelOffset[1], 0.0f};
        GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
        float down = 0.0f;
        for (const UiCardGlyph& glyph : card->glyphs) {
            GrTransformPush(GR_TRANSFORM_WORLD);
            Coord3f shift = {0.0f, -down, 0.0f};
            GrTransformTranslate(GR_TRANSFORM_WORLD, &shift);
            for (uint32_t k = 0; k < glyph.modelCount && glyph.firstModel + k < card->labelModels.Count(); ++k)
                GrModelSetTransform(card->labelModels[glyph.firstModel + k], 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            down += glyph.box[3] - glyph.box[1];
        }
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    } else if (card->labelModels.Count()) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformScale(GR_TRANSFORM_WORLD, &labelUnitScale);
        // Turns the whole label by a quarter; LayoutLabel chose box and offset with this turn in
        // mind.
        if (card->flags & CARD_VERTICAL_LABEL) {
            Coord3f zAxis = {0.0f, 0.0f, 1.0f};
            GrTransformRotate(GR_TRANSFORM_WORLD, -PI / 2.0f, &zAxis);
        }
        Coord3f offset = {card->labelOffset[0], card->labelOffset[1], 0.0f};
        GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
        for (HGrModel model : card->labelModels)
            GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Draws what the last Update placed and marked visible; models keep the transforms PlaceCard gave
// them. The border is added for the selected card alone.
void UiCardSelect::OnCustomRender(uintptr_t) {
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        UiCard* card = m_cards[i];
        if (!(card->flags & CARD_VISIBLE))
            continue;
        if (card->picture)
            drawList.Add(card->picture);
        for (HGrModel model : card->labelModels)
            drawList.Add(model);
        if (i == selected && card->border)
            drawList.Add(card->border);
        if (card->plate)
            drawList.Add(card->plate);
    }
    BeginView();
    GrModelsSetFrustum(drawList.Count(), drawList.Ptr());
    const uint32_t black = 0;
    GrDeviceBeginSubFrame(nullptr, 2, &black);
    if (drawList.Count())
        GrDeviceRenderModels(nullptr, drawList.Count(), drawList.Ptr(), 0);
    EndView();
    // The list only borrows the cards' handles, so it is emptied before a card could be destroyed.
    drawList.Clear();
}

// Returns the first card by index whose picture the ray meets, or -1; where cards overlap, the
// lower index wins. Cards off the path are skipped, since their transforms are left from when they
// were last placed.
int32_t UiCardSelect::Pick(float x, float y) {
    BeginView();
    Coord3f origin, direction;
    GrTransformUnprojectPoint(&origin, x, y, 0);
    GrTransformUnprojectDirection(&direction, x, y);
    int32_t found = -1;
    for (uint32_t i = 0; i < m_cards.Count() && found < 0; ++i) {
        UiCard* card = m_cards[i];
        if (!IsOnPath(i) || !card->picture)
            continue;
        float distance = std::numeric_limits<float>::infinity();
        if (GrModelRayTest(card->picture, &origin, &direction, PICK_TOLERANCE, &distance, 0))
            found = (int32_t)i;
    }
    EndView();
    return found;
}

void UiCardSelect::OnMouseButton(uintptr_t input) {
    const auto* msg = reinterpret_cast<const FrameMouseMsg*>(input);
    int32_t index = Pick(msg->x, msg->y);
    if (index < 0)
        return;
    if (m_cards[(uint32_t)index]->flags & CARD_ENABLED)
        Select((uint32_t)index, msg->doubleClick);
    else
        FrameNotify(m_frameId, CARDSELECT_NOTIFY_DISABLED, (uint32_t)index, 0);
}

void UiCardSelect::OnKey(uintptr_t input) {
    const auto* msg = reinterpret_cast<const FrameKeyMsg*>(input);
    uint32_t n = m_cards.Count();
    if (!n || msg->key < 28 || msg->key > 31)
        return;
    TArray<bool> enabled;
    for (UiCard* card : m_cards)
        enabled.Add((card->flags & CARD_ENABLED) != 0);
    // Keys 30 and 31 step forward, 28 and 29 back.
    bool forward = msg->key == 30 || msg->key == 31;
    // Without a selection the start lies one step before the wanted end, as the search begins with
    // the neighbour: of four cards, forward starts at 3 and tries 0 first, backward starts at 0
    // and tries 3 first.
    int32_t start = selected != CARDSELECT_NONE ? (int32_t)selected : forward ? (int32_t)n - 1 : 0;
    int32_t found = UiCardStepEnabled(enabled.Ptr(), n, start, forward ? 1 : -1);
    if (found >= 0)
        Select((uint32_t)found, 0);
}

void UiCardSelect::Select(uint32_t index, uint32_t doubleClick) {
    UiPlaySound(CARDSELECT_SOUND_SELECT);
    // Set before the notice, so an owner that asks for the selection while handling it gets the
    // new card.
    selected = index;
    UiCardSelectNotify notify = {doubleClick, index};
    FrameNotify(m_frameId, CARDSELECT_NOTIFY_SELECT, 0, reinterpret_cast<uintptr_t>(&notify));
    // The flag goes out as the double click and is read again afterwards: if it is not 0, the
    // selected look and the scroll stay as they were. A double click whose flag the owner leaves
    // alone ends here as well.
    if (notify.flag)
        return;
    for (UiCard* card : m_cards)
        card->flags &= ~CARD_SELECTED_LOOK;
    // The owner may have changed the row while handling the notice, so the index is checked again.
    if (index < m_cards.Count())
        m_cards[index]->flags |= CARD_SELECTED_LOOK;
    ScrollIntoView();
}

// Scrolls only when the selected card stands in the outer tenth at either end of the path or
// beyond it. The row then moves so that the card goes to where a reference card further in stands
// now.
void UiCardSelect::ScrollIntoView() {
    if (selected == CARDSELECT_NONE)
        return;
    int32_t first = -1;
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        if (IsOnPath(i)) {
            first = (int32_t)i;
            break;
        }
    }
    float ts = PathPos((int32_t)selected);
    int32_t reference;
    if (ts > 0.9f)
        reference = (int32_t)m_params.visibleCards + first - 3;
    else if (ts < 0.1f)
        reference = first + 1;
    else
        return;
    scroll.target = scroll.current - (ts - PathPos(reference));
}

int32_t UiCardSelectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The class query is answered before an instance is looked for, as it concerns the class and
    // not one frame.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        if (query->styles)
            *query->styles |= FRAME_STYLE_CLIP_SELF;
        return 0;
    }
    // The slot holds a pointer to the base UiControlInstance, so the cast goes through that type.
    // It may be empty, in which case the carousel's messages go on to the shared procedure.
    auto* self = (hdr->param && *hdr->param)
                     ? static_cast<UiCardSelect*>(static_cast<UiControlInstance*>(*hdr->param))
                     : nullptr;
    // Relies on the carousel's message ids lying between ADD and SET_LABEL; a new message outside
    // that range would not reach the switch.
    if (self && hdr->msgId >= CARDSELECT_MSG_ADD && hdr->msgId <= CARDSELECT_MSG_SET_LABEL) {
        switch (hdr->msgId) {
            case CARDSELECT_MSG_ADD:
                self->Add(*reinterpret_cast<const UiCardSelectAddMsg*>(first));
                return 0;
            case CARDSELECT_MSG_CLEAR:
                self->Clear();
                return 0;
            case CARDSELECT_MSG_DISABLE:
                self->Disable((uint32_t)first);
                return 0;
            case CARDSELECT_MSG_ENABLE:
                self->Enable((uint32_t)first);
                return 0;
            // The answer goes out both as the result and through second when that is given; with
            // nothing selected it is CARDSELECT_NONE.
            case CARDSELECT_MSG_GET_SELECTED:
                if (second)
                    *reinterpret_cast<uint32_t*>(second) = self->selected;
                return (int32_t)self->selected;
            case CARDSELECT_MSG_IS_ON_PATH: {
                ASSERTMSG((uint32_t)first < self->m_cards.Count(), "msg.index < m_cards.Count()");
                uint32_t on = self->IsOnPath((uint32_t)first) ? 1 : 0;
                if (second)
                    *reinterpret_cast<uint32_t*>(second) = on;
                return (int32_t)on;
            }
            case CARDSELECT_MSG_RESTART_FADE:
                self->RestartFade();
                return 0;
            case CARDSELECT_MSG_SET_SELECTED:
                self->SetSelected((uint32_t)first);
                return 0;
            case CARDSELECT_MSG_SET_MATERIAL: {
                const auto* msg = reinterpret_cast<const UiCardSelectMaterialMsg*>(first);
                self->SetMaterial(msg->index, msg->material);
                return 0;
            }
            case CARDSELECT_MSG_SET_LABEL:
                self->SetLabel(*reinterpret_cast<const UiCardSelectLabelMsg*>(first));
                return 0;
        }
    }
    return UiCtlInstanceProc<UiCardSelect>(hdr, first, second);
}
