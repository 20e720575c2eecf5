/*
 * Lets the pregame's character calls run on UiChModel, and lets UiChModel run on the real
 * composites and models. Two tables meet here: InstallModelServices fills the lower one, which
 * UiChModel calls for its work, and InstallForwarders fills the pregame's entries, which cast the
 * opaque CharModel back to UiChModel and call it. A request thus goes from the pregame through a
 * forwarder into UiChModel and out again through s_model. Character records arrive as encoded
 * blobs, which are decoded afresh on each call. Graphics models travel back as handles, and
 * whether a reference goes with them differs between the two tables.
 */
#include "ui/pregame/default/uipregamecharmodel.h"
#include "ui/pregame/default/uipregamestarter.h"

#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "char/chardata.h"
#include "composite/compositechoice.h"
#include "composite/compositeobj.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichsummary.h"
#include "ui/pregame/uipregameservices.h"

namespace {

// Static storage, since UiChModelSetServices is given its address and the models call through it
// long after the install.
UiChModelServices s_model;

// These casts check nothing. The scene model holds both models and composites as UiChHandle, so
// each entry must use the cast that fits the handle it was given.
HModel M(UiChHandle h) {
    return reinterpret_cast<HModel>(h);
}
HCompositePlayer C(UiChHandle h) {
    return reinterpret_cast<HCompositePlayer>(h);
}
// A CharModel is only a name for the pregame to hold; charModelCreate makes a UiChModel behind it,
// so this cast goes back to the true type.
UiChModel* U(CharModel* model) {
    return reinterpret_cast<UiChModel*>(model);
}

UiChHandle PlayerCreate(uint32_t flags, uint32_t resolution, uint32_t appearance, const float position[3],
                        UiChHandle* model, float* scale) {
    // With no usable composite data the composites stop the program; the
    // character select then shows its characters without models.
    CompositeChoice choice;
    // A trial choice made before anything is created. On failure the function returns null and
    // writes neither *model nor *scale, so the caller must test the returned composite first.
    if (!CompositeChoose(flags & COMPOSITE_PLAYER_ALT_SKELETON, CompositeAppearanceUnpack(appearance), &choice)) {
        LogMsg(LOG_WARNING, "Character model: no composite assets for appearance %08x", appearance);
        return nullptr;
    }
    // The creation yields two handles, the composite as the result and its model through this
    // variable. A caller that passes no model pointer would never learn of the second, so it is
    // closed here instead of leaking.
    HModel created = nullptr;
    HCompositePlayer composite = CompositePlayerCreate(flags, resolution, appearance, position, &created, scale);
    if (model)
        *model = created;
    else
        HandleCloseSafe(created);
    return composite;
}

// The model is created at the origin from a file id encoded as a short name, which has to fit the
// three units of the buffer. The caller owns the returned handle and gives it back through
// modelClose.
UiChHandle ModelFromFile(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    const float at[3] = {0, 0, 0};
    return ModelCreate(name, at, 0, nullptr);
}

float SequenceLength(UiChHandle model, uint32_t sequence) {
    // Zeroed first, so the length reads 0 if the lookup fills nothing in.
    ModelSequenceInfo info = {};
    ModelGetSequenceInfo(M(model), sequence, &info);
    return info.duration;
}

void Animate(UiChHandle model, float seconds, std::vector<UiChHandle>* out) {
    // Kept between turns: a drawing turn allocates nothing once grown.
    static std::vector<HGrModel> queue;
    // The queue is shared by all models, so it is emptied first; otherwise handles from the
    // previous model would be duplicated into this one's list. Clearing keeps the capacity.
    queue.clear();
    ModelAnimate(M(model), seconds, &queue, 0);
    // The model step lends its graphics models; the scene model keeps one
    // reference of its own to each until its next step.
    for (HGrModel h : queue)
        out->push_back(HandleDuplicate(h));
}

// The height is the cylinder's upper end less its lower end: with z at -4 and 68 it is 72. The
// radius is required by the call but not used. If the call writes nothing, the zeros give a height
// of 0.
float ModelsHeight(const UiChHandle* models, uint32_t count) {
    std::vector<HGrModel> list(count);
    for (uint32_t i = 0; i < count; ++i)
        list[i] = reinterpret_cast<HGrModel>(models[i]);
    float radius = 0, z[2] = {0, 0};
    GrModelsGetBoundingCylinder(count, list.data(), 0, 0, &radius, z);
    return z[1] - z[0];
}

void InstallModelServices() {
    s_model = UiChModelServices();
    s_model.compositePlayerCreate = PlayerCreate;
    s_model.compositeSetAppearance = [](UiChHandle c, uint32_t appearance, float* scale) {
        return CompositeSetAppearance(C(c), appearance, scale);
    };
    s_model.compositeSetItem = [](UiChHandle c, uint32_t id, uint16_t dye, uint8_t tint) {
        CompositeSetItem(C(c), id, dye, tint);
    };
    s_model.compositeClearItems = [](UiChHandle c) { CompositeClearItems(C(c)); };
    s_model.compositeSetControlledPlayer = [](UiChHandle c) { CompositeSetControlledPlayer(C(c)); };
    // Handles are closed by one general function, so composites, models and graphics models share
    // it and need no cast.
    s_model.compositeClose = [](UiChHandle c) { HandleClose(c); };
    s_model.modelCreate = ModelFromFile;
    s_model.modelIsLoaded = [](UiChHandle m) { return ModelIsLoaded(M(m)) != 0; };
    s_model.modelClose = [](UiChHandle m) { HandleClose(m); };
    s_model.modelAttachId = [](UiChHandle m) { return ModelGetAttachId(M(m)); };
    s_model.modelLink = [](UiChHandle parent, uint32_t key, UiChHandle child) {
        ModelLink(M(parent), key, M(child), 0);
    };
    s_model.modelUnlink = [](UiChHandle parent, uint32_t key, UiChHandle child) {
        ModelUnlink(M(parent), key, M(child));
    };
    s_model.modelFindSequences = [](UiChHandle m, uint32_t id, uint32_t* count, uint32_t* start) {
        ModelFindSequences(M(m), id, count, start);
    };
    s_model.modelSequenceLength = SequenceLength;
    s_model.modelPlaySequence = [](UiChHandle m, uint32_t sequence, uint32_t flags) {
        ModelPlaySequence(M(m), sequence, flags);
    };
    s_model.modelAnimate = Animate;
    s_model.modelSetPositionForward = [](UiChHandle m, const float position[3], const float forward[3]) {
        ModelSetPositionForward(M(m), position, forward);
    };
    s_model.modelGetScale = [](UiChHandle m) { return ModelGetScale(M(m)); };
    s_model.modelFindAttachPoints = [](UiChHandle m, uint32_t key, TArray<Coord3f>* positions,
                                       TArray<Coord3f>* directions) {
        ModelFindAttachPoints(M(m), key, positions, directions);
    };
    s_model.modelAddTextureId = [](UiChHandle m, uint32_t id) { ModelAddTextureId(M(m), id); };
    s_model.modelRemoveTextureId = [](UiChHandle m, uint32_t id) { ModelRemoveTextureId(M(m), id); };
    // Adds a reference that must be matched by one grModelClose, just as each handle that Animate
    // puts in its list must be.
    s_model.grModelDuplicate = [](UiChHandle h) { return (UiChHandle)HandleDuplicate(h); };
    s_model.grModelClose = [](UiChHandle h) { HandleClose(h); };
    s_model.grModelsHeight = ModelsHeight;
    s_model.dyeColour = UiPregameDyeColour;
    s_model.starterItem = UiPregameStarterItem;
    s_model.random = RandomGet;
    // Registered only after every entry above is set, so no model can call through a half-filled
    // table.
    UiChModelSetServices(&s_model);
}

// The pregame's lists hold no references: they lend the scene model's
// own, which last until its next step.
void AppendModels(const UiChModel* model, UiPregameModelList* list) {
    for (UiChHandle h : model->Models())
        list->Add(reinterpret_cast<HGrModel>(h));
}

// The summary's appearance and the items it names, as the character select
// dresses a listed character.
void SetSummary(CharModel* model, const UiPregameBlob* blob) {
    UiCharSummary summary;
    if (blob)
        summary.Decode(blob->size, blob->bytes, nullptr);  // one that does not decode stands as appearance 0
    // The appearance goes first because the items need a composite to hang on. PlayerCreate may
    // have returned none for lack of assets, so Composite() is tested afterwards and the items are
    // skipped in that case.
    U(model)->SetAppearance(summary.appearance);
    if (!U(model)->Composite())
        return;
    for (const UiCharSummaryItem& item : summary.items)
        if (item.compositeId)
            U(model)->SetItem(item.compositeId, item.dye, item.flags);
}

// Copies the coordinates into arrays because the scene model takes float[3]; both pointers must be
// given.
void Place(CharModel* model, const Coord3f* position, const Coord3f* direction) {
    const float p[3] = {position->x, position->y, position->z};
    const float d[3] = {direction->x, direction->y, direction->z};
    U(model)->SetPosition(p, d);
}

void SetAppearanceSlot(CharModel* model, uint32_t value, uint32_t slot) {
    // The slot selects a bit field in the packed appearance, so an unknown one is logged and the
    // appearance stays unchanged.
    if (slot >= CHAR_APPEARANCE_SLOTS) {
        LogMsg(LOG_WARNING, "Character model: no appearance slot %u", slot);
        return;
    }
    const uint32_t appearance = U(model)->Appearance();
    // Packing all ones into the slot gives its mask. If a slot covered bits 4 to 7, the mask would
    // be 0xF0: appearance 0x123 is cleared to 0x103, and value 5 makes it 0x153. The other slots
    // keep their bits.
    const uint32_t cleared = appearance & ~CharDataAppearanceMake(slot, 0xFFFFFFFFu);
    U(model)->SetAppearance(cleared | CharDataAppearanceMake(slot, value));
}

bool ParseSummary(const UiPregameCharRecord* record, UiPregameSummary* out) {
    *out = UiPregameSummary();
    UiCharSummary s;
    // The output has been reset by now, so a null or undecodable record returns false with an
    // empty summary and not with the values of an earlier character.
    if (!record || !s.Decode(record->blob.size, record->blob.bytes, nullptr))
        return false;
    out->leading[0] = s.appearance;
    out->leading[1] = s.campaign;
    out->leading[2] = s.level;
    out->leading[3] = s.GetPrimaryProfession();
    out->leading[4] = s.campaign;
    out->leading[5] = s.pvp;
    // Entries with composite id 0 are kept here, unlike in SetSummary, so positions in the
    // equipment list match those in the record.
    for (const UiCharSummaryItem& item : s.items)
        out->equipment.Add({item.compositeId, item.dye, item.flags});
    out->trailing[0] = s.map;
    out->trailing[1] = s.tag;
    out->trailing[2] = s.secondaryProfession;
    out->trailing[3] = s.statsFlag;
    return true;
}

void InstallForwarders(UiPregameServices* s) {
    // The new object is handed over as a bare pointer; from then on its lifetime goes through
    // charModelAddRef and charModelRelease.
    s->charModelCreate = [] { return reinterpret_cast<CharModel*>(new UiChModel); };
    s->charModelAddRef = [](CharModel* m) { U(m)->AddRef(); };
    s->charModelRelease = [](CharModel* m) { U(m)->Release(); };
    s->charModelPlace = Place;
    s->charModelSetSequence = [](CharModel* m, uint32_t list, uint32_t count, const uint32_t* ids) {
        // The list number picks one of the model's moods, so it must be below UI_CH_MODEL_MOODS; a
        // larger one is logged and ignored.
        if (list >= UI_CH_MODEL_MOODS) {
            LogMsg(LOG_WARNING, "Character model: no mood %u", list);
            return;
        }
        U(m)->SetSequenceAnims(list, count, ids);
    };
    s->charModelRestartAnimation = [](CharModel* m) { U(m)->PlaySequence(1, 0); };
    s->charModelSetSummary = SetSummary;
    s->charModelSetItem = [](CharModel* m, uint32_t id, uint32_t dye, uint32_t flags) {
        // Ids come from the account's record.
        if (U(m)->Composite() && id)
            U(m)->SetItem(id, dye, flags);
    };
    s->charModelResetItems = [](CharModel* m) {
        if (U(m)->Composite())
            U(m)->ClearItems();
    };
    s->charModelDressDefault = [](CharModel* m, uint32_t outfit, uint32_t kind) {
        if (U(m)->Composite())
            U(m)->EquipStarterItems(outfit, kind);
    };
    s->charModelSetAppearance = SetAppearanceSlot;
    s->charModelSetActive = [](CharModel* m) { U(m)->MakeControlled(); };
    s->charModelMeasure = [](CharModel* m, float heights[2], float* height) {
        // The scene model is always given a place to write the height, which lets the caller leave
        // out its own pointer. The heights array is not optional.
        float h = 0;
        U(m)->GetHeightRange(heights, &h);
        if (height)
            *height = h;
    };
    s->charModelGetScale = [](CharModel* m) { return U(m)->GetScale(); };
    s->charModelFindAttachPoints = [](CharModel* m, uint32_t key, TArray<Coord3f>* positions,
                                      TArray<Coord3f>* directions) {
        U(m)->FindAttachPoints(key, positions, directions);
    };
    s->charModelAnimate = [](CharModel* m, float seconds, UiPregameModelList* list) {
        // Time advances even without a list. The models are gathered after the step because the
        // step replaces the handles the scene model holds.
        U(m)->UpdateAnimation(seconds, nullptr);
        if (list)
            AppendModels(U(m), list);
    };
    s->charModelRefreshVisibility = [](CharModel* m) { U(m)->UpdateHighlight(); };
    // Collects the current models without advancing time, so the handles are those of the latest
    // step.
    s->charModelCollectModels = [](CharModel* m, UiPregameModelList* list) { AppendModels(U(m), list); };
    s->charSummaryParse = ParseSummary;
    s->charSummaryGetSlot = [](const UiPregameBlob* blob, uint32_t slot) {
        UiCharSummary summary;
        // The conditions run in order: the blob is tested before it is read, and the slot before
        // the work of decoding. A result of 0 can mean a failure or a slot whose value really is
        // 0, and callers cannot tell the two apart.
        if (!blob || slot >= CHAR_APPEARANCE_SLOTS || !summary.Decode(blob->size, blob->bytes, nullptr))
            return 0u;
        return CharDataAppearanceGet(slot, summary.appearance);
    };
    // Composites finish their parts (textures painted, files arrived) a
    // turn at a time.
    s->compositeProcessPending = [](float) { CompositeUpdate(); };
}

}  // namespace

void UiPregameCharModelInstall(UiPregameServices* services) {
    InstallModelServices();
    InstallForwarders(services);
}

// Only the scene model's table is withdrawn. The forwarders remain in the pregame's table, so
// character models should be released before this and none created later.
void UiPregameCharModelUninstall() {
    UiChModelSetServices(nullptr);
}
