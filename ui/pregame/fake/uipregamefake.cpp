/*
 * Fills a UiPregameServices table with lambdas that log calls as lines of text and answer from
 * data a test has set. The lambdas capture nothing and reach their state through s_fake, so the
 * services may be called only between UiPregameFakeInstall and UiPregameFakeRemove. Stage, light
 * and graphics handles are small integers cast to pointer types and must not be dereferenced.
 * Character models are real heap objects: MakeModel creates them without a reference, and the
 * release that brings the count back to zero deletes them through Forget. Tests then search the
 * log by prefix with Calls and Count.
 */
#include "ui/pregame/fake/uipregamefake.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Null while no fake is installed. Note and the lambdas dereference it unchecked.
UiPregameFake* s_fake = nullptr;

// The attribute lets the compiler check the arguments against the format string, which matters
// because a mismatch in a variadic call is undefined behaviour.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
    // vsnprintf cuts a longer text at 511 characters plus the terminator instead of overrunning
    // the buffer.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

void Note(const std::string& line) {
    s_fake->calls.push_back(line);
}

// Undoes the index + 1 of modelCreate: handle 1 gives index 0. A null handle wraps to 0xFFFFFFFF,
// so callers must compare the result with stage.size() before indexing.
uint32_t StageIndex(HStageModel model) {
    return (uint32_t)(uintptr_t)model - 1;
}

// Log lines name a stage model by its file id, so expectations do not depend on creation order. A
// null or unknown handle reads "?".
std::string Stage(HStageModel model) {
    const uint32_t i = StageIndex(model);
    return i < s_fake->stage.size() ? std::to_string(s_fake->stage[i].fileId) : "?";
}

// Each call hands out new numbers, even for a model collected before. Starting from 1, a count of
// 2 adds handles 1 and 2, and the next call begins at 3.
void AddGraphics(UiPregameModelList* list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        list->Add((HGrModel)(uintptr_t)s_fake->nextGraphicsModel++);
}

// %g keeps up to six significant digits and drops trailing zeros, so 10.0f is logged as 10;
// expected lines must be written that way.
std::string V(const Coord3f* v) {
    return Fmt("(%g, %g, %g)", v->x, v->y, v->z);
}

// Appends without clearing, so points already in the target stay in front.
void FillPoints(const std::vector<Coord3f>& from, TArray<Coord3f>* to) {
    for (const Coord3f& p : from)
        to->Add(p);
}

// Fields not assigned here, such as statusProc, keep the zero value from the struct's initialiser
// until a test sets them.
void Install(UiPregameServices& s) {
    s.modelCreate = [](uint32_t fileId, const Coord3f* position, uint32_t flags) {
        s_fake->stage.push_back({fileId, flags, 1});
        Note(Fmt("modelCreate %u %s flags 0x%X", fileId, V(position).c_str(), flags));
        // The size is taken after the push, so the first model gets handle 1 and no created model
        // has a null handle.
        return (HStageModel)(uintptr_t)s_fake->stage.size();
    };
    // The entry stays in the stage list after a release. Removing it would shift the indices
    // behind the other handles.
    s.modelRelease = [](HStageModel m) { Note("modelRelease " + Stage(m)); };
    s.modelAnimate = [](HStageModel m, float seconds, UiPregameModelList* list) {
        Note(Fmt("modelAnimate %s %g%s", Stage(m).c_str(), seconds, list ? "" : " no list"));
        // A null list poses the model without collecting anything. The bounds check also catches
        // the wrapped index of a null handle.
        if (list && StageIndex(m) < s_fake->stage.size())
            AddGraphics(list, s_fake->stage[StageIndex(m)].graphicsModels);
    };
    s.modelAdvanceTime = [](float seconds) { Note(Fmt("modelAdvanceTime %g", seconds)); };
    s.modelFindAttachPoints = [](HStageModel m, uint32_t key, TArray<Coord3f>* positions,
                                 TArray<Coord3f>* directions) {
        Note(Fmt("modelFindAttachPoints %s key %u", Stage(m).c_str(), key));
        // Only the first stage model created answers, and only for this key. Other queries are
        // logged but leave both arrays as they were.
        if (StageIndex(m) == 0 && key == 36543) {
            FillPoints(s_fake->anchorPositions, positions);
            FillPoints(s_fake->anchorDirections, directions);
        }
    };
    s.modelSetPositionForward = [](HStageModel m, const Coord3f* p, const Coord3f* f) {
        Note("modelSetPositionForward " + Stage(m) + " " + V(p) + " " + V(f));
    };
    s.modelSetScale = [](HStageModel m, float scale) { Note(Fmt("modelSetScale %s %g", Stage(m).c_str(), scale)); };
    s.modelSetWind = [](const Coord3f* force) { Note("modelSetWind " + V(force)); };
    s.modelViewSet = [](const Coord3f* p, const Coord3f* d) { Note("modelViewSet " + V(p) + " " + V(d)); };
    s.modelSetMaterialDetail = [](uint32_t flag) { Note(Fmt("modelSetMaterialDetail %u", flag)); };
    s.modelSetBlitTexture = [](HStageModel m, uint32_t blit, HGrTexture t) {
        Note(Fmt("modelSetBlitTexture %s %u %u", Stage(m).c_str(), blit, (uint32_t)(uintptr_t)t));
    };
    s.postProcReset = [] { Note("postProcReset"); };
    s.postProcSetBase = [](float intensity, uint32_t enable) {
        Note(Fmt("postProcSetBase %g %u", intensity, enable));
    };
    s.postProcUpdate = [](float seconds) { Note(Fmt("postProcUpdate %g", seconds)); };
    s.postProcRender = [](UiPregameModelList* list, UiPregameModelList* second, uint32_t flags,
                          const uint32_t* argb) {
        // Both lists and the colour are dereferenced, so the caller must pass all three even when
        // a list is empty.
        Note(Fmt("postProcRender %u %u %u 0x%08X", list->Count(), second->Count(), flags, *argb));
    };
    s.postProcGetRenderTarget = [](uint32_t index) {
        Note(Fmt("postProcGetRenderTarget %u", index));
        return (HGrTexture)s_fake->renderTarget;
    };
    s.lightCreate = [](HGrLightZone zone, uint32_t type, const uint8_t rgb[3], float intensity) {
        // The counter is shared by all fakes of the process and does not restart with a new
        // install, so tests should not expect particular light handles.
        static uintptr_t next = 1;
        Note(Fmt("lightCreate zone %u type %u (%u, %u, %u) %g", zone ? 1u : 0u, type, rgb[0], rgb[1], rgb[2],
                 intensity));
        return (HGrLight)next++;
    };
    s.lightZoneCreate = [](uint32_t flags) {
        Note(Fmt("lightZoneCreate %u", flags));
        // Every zone gets the same non-null handle, which is enough for lightCreate to tell "zone
        // 1" from the "zone 0" of a light without one.
        return (HGrLightZone)(uintptr_t)1;
    };
    s.lightSetDirection = [](HGrLight, const Coord3f* d) { Note("lightSetDirection " + V(d)); };
    s.lightSetAmbient = [](HGrLight, const uint8_t rgb[3], float intensity) {
        Note(Fmt("lightSetAmbient (%u, %u, %u) %g", rgb[0], rgb[1], rgb[2], intensity));
    };
    s.lightSetDiffuse = [](HGrLight, const uint8_t rgb[3], float intensity) {
        Note(Fmt("lightSetDiffuse (%u, %u, %u) %g", rgb[0], rgb[1], rgb[2], intensity));
    };
    s.lightRelease = [](HGrLight) { Note("lightRelease"); };
    s.lightZoneRelease = [](HGrLightZone) { Note("lightZoneRelease"); };
    s.modelsSetFrustum = [](uint32_t count, const HGrModel* models) {
        // Logs the count and the first handle. As graphics numbers are never reused within one
        // fake, the first handle shows which collected batch was passed; an empty batch logs 0 and
        // leaves the array unread.
        Note(Fmt("modelsSetFrustum %u from %u", count, count ? (uint32_t)(uintptr_t)models[0] : 0));
    };
    s.modelsSetLightZone = [](uint32_t count, const HGrModel*, HGrLightZone) {
        Note(Fmt("modelsSetLightZone %u", count));
    };
    s.deviceGetMetric = [](uint32_t metric) {
        // Metrics other than these two read as 0, and the query leaves no line in the log.
        return metric == 19 ? s_fake->deviceCaps : metric == 9 ? s_fake->shaderQuality : 0u;
    };
    s.deviceEndSubFrame = [] { Note("deviceEndSubFrame"); };
    s.deviceSetHaze = [](uint32_t argb, float start, float end) {
        Note(Fmt("deviceSetHaze 0x%08X %g %g", argb, start, end));
    };
    s.deviceSetHazeHeight = [](float low, float high) { Note(Fmt("deviceSetHazeHeight %g %g", low, high)); };
    s.compositeProcessPending = [](float seconds) { Note(Fmt("compositeProcessPending %g", seconds)); };
    s.compositeIsItem = [](uint32_t id) { return s_fake->itemTypes.count(id) != 0; };
    s.compositeItemType = [](uint32_t id) {
        auto it = s_fake->itemTypes.find(id);
        // An unknown id and an item stored with type 0 both answer 0; compositeIsItem tells them
        // apart.
        return it == s_fake->itemTypes.end() ? 0u : it->second;
    };
    s.compositeItemHasModelFile = [](uint32_t item, uint32_t) { return s_fake->itemsWithModelFile.count(item) != 0; };
    s.compositeGetManifest = [](uint32_t count, const uint32_t* ids, TArray<uint32_t>* files) {
        for (uint32_t i = 0; i < count; ++i) {
            // Files are appended in the order of the ids, and a file needed by two items appears
            // twice. An id without an entry adds nothing.
            auto it = s_fake->itemFiles.find(ids[i]);
            if (it != s_fake->itemFiles.end()) {
                for (uint32_t f : it->second)
                    files->Add(f);
            }
        }
    };
    s.charModelCreate = [] {
        // The model starts with zero references and zero heights. The caller has to take a
        // reference first: a release at 0 would bring the count to -1 and the model would not be
        // freed.
        CharModel* m = s_fake->MakeModel(0, 0, 0);
        Note(Fmt("charModelCreate #%u", m->number));
        return m;
    };
    // Not logged, so a test checks references taken through the model's refs field.
    s.charModelAddRef = [](CharModel* m) { ++m->refs; };
    s.charModelRelease = [](CharModel* m) {
        // Logged before the count drops, because the last release deletes the model and its number
        // with it.
        Note(Fmt("charModelRelease #%u", m->number));
        if (--m->refs == 0)
            s_fake->Forget(m);
    };
    s.charModelPlace = [](CharModel* m, const Coord3f* p, const Coord3f* d) {
        Note(Fmt("charModelPlace #%u ", m->number) + V(p) + " " + V(d));
    };
    s.charModelSetSequence = [](CharModel* m, uint32_t list, uint32_t count, const uint32_t* ids) {
        // Only the first sequence id is logged, in hexadecimal, or 0 for an empty list.
        Note(Fmt("charModelSetSequence #%u list %u count %u 0x%08X", m->number, list, count, count ? ids[0] : 0));
    };
    s.charModelRestartAnimation = [](CharModel* m) { Note(Fmt("charModelRestartAnimation #%u", m->number)); };
    s.charModelSetSummary = [](CharModel* m, const UiPregameBlob* blob) {
        Note(Fmt("charModelSetSummary #%u %s", m->number, blob ? "blob" : "none"));
    };
    s.charModelSetItem = [](CharModel* m, uint32_t item, uint32_t dye, uint32_t flags) {
        Note(Fmt("charModelSetItem #%u item %u dye %u flags %u", m->number, item, dye, flags));
    };
    s.charModelResetItems = [](CharModel* m) { Note(Fmt("charModelResetItems #%u", m->number)); };
    s.charModelLinkModelFile = [](CharModel* m, uint32_t item) {
        Note(Fmt("charModelLinkModelFile #%u item %u", m->number, item));
    };
    s.charModelDressDefault = [](CharModel* m, uint32_t outfit, uint32_t kind) {
        Note(Fmt("charModelDressDefault #%u outfit %u kind %u", m->number, outfit, kind));
    };
    s.charModelSetAppearance = [](CharModel* m, uint32_t value, uint32_t index) {
        Note(Fmt("charModelSetAppearance #%u %u %u", m->number, value, index));
    };
    s.charModelSetActive = [](CharModel* m) { Note(Fmt("charModelSetActive #%u", m->number)); };
    s.charModelMeasure = [](CharModel* m, float refHeights[2], float* height) {
        refHeights[0] = m->refHeights[0];
        refHeights[1] = m->refHeights[1];
        // The height is optional for the caller; the two reference heights are always written.
        if (height)
            *height = m->height;
    };
    s.charModelGetScale = [](CharModel* m) { return m->scale; };
    s.charModelFindAttachPoints = [](CharModel* m, uint32_t key, TArray<Coord3f>* positions,
                                     TArray<Coord3f>* directions) {
        Note(Fmt("charModelFindAttachPoints #%u key %u", m->number, key));
        FillPoints(m->attachPositions, positions);
        FillPoints(m->attachDirections, directions);
    };
    s.charModelAnimate = [](CharModel* m, float seconds, UiPregameModelList* list) {
        Note(Fmt("charModelAnimate #%u %g", m->number, seconds));
        if (list)
            AddGraphics(list, m->graphicsModels);
    };
    s.charModelRefreshVisibility = [](CharModel* m) { Note(Fmt("charModelRefreshVisibility #%u", m->number)); };
    s.charModelCollectModels = [](CharModel* m, UiPregameModelList* list) {
        Note(Fmt("charModelCollectModels #%u", m->number));
        AddGraphics(list, m->graphicsModels);
    };
    s.charSummaryParse = [](const UiPregameCharRecord*, UiPregameSummary* summary) {
        // A failed parse still overwrites the caller's summary, with default values, so nothing
        // from an earlier parse survives in it.
        if (s_fake->parseFails) {
            *summary = UiPregameSummary();
            return false;
        }
        *summary = s_fake->parsed;
        return true;
    };
    s.charSummaryGetSlot = [](const UiPregameBlob*, uint32_t slot) { return slot == 4 ? s_fake->campaign : 0u; };
    s.professionChapter = [](uint32_t) { return s_fake->chapter; };
    s.sndStopAll = [](uint32_t ms) { Note(Fmt("sndStopAll %u", ms)); };
    s.sndPlay = [](uint32_t fileId, uint32_t flags) { Note(Fmt("sndPlay %u 0x%X", fileId, flags)); };
    s.sndSetListener = [](const Coord3f* p, const Coord3f* d) { Note("sndSetListener " + V(p) + " " + V(d)); };
    s.downloadQueueFiles = [](uint32_t count, const uint32_t* ids, uint32_t flags) {
        // The line grows by appending, so a long id list is not cut at the length limit of Fmt.
        std::string line = Fmt("downloadQueueFiles %u flags %u:", count, flags);
        for (uint32_t i = 0; i < count; ++i)
            line += Fmt(" %u", ids[i]);
        Note(line);
    };
    s.archiveHasFile = [](uint32_t fileId) { return s_fake->archive.count(fileId) != 0; };
    s.chatLogClose = [] { Note("chatLogClose"); };
    s.gcLogout = [] { Note("gcLogout"); };
    s.portalLogin = [](const char16_t* account, const char16_t*, const char16_t*) {
        // Copies the account name, so the entry outlives the caller's buffer. The other two
        // strings are dropped.
        s_fake->logins.push_back(account);
        Note("portalLogin");
    };
    s.uiGetState = [] { return s_fake->uiState; };
    s.oldFov = [] { return s_fake->oldFov; };
}

}  // namespace

CharModel* UiPregameFake::MakeModel(float height, float ref1, float ref2) {
    CharModel* m = new CharModel;
    // Numbers start at 1 and follow the position in models. They stay unique because Forget clears
    // an entry instead of erasing it.
    m->number = (uint32_t)models.size() + 1;
    m->height = height;
    m->refHeights[0] = ref1;
    m->refHeights[1] = ref2;
    models.push_back(m);
    return m;
}

// The null left in models is how tests see that a character was freed: the model numbered 2 is
// gone when models[1] is null.
void UiPregameFake::Forget(CharModel* model) {
    for (CharModel*& held : models) {
        if (held == model)
            held = nullptr;
    }
    delete model;
}

std::vector<std::string> UiPregameFake::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : calls) {
        // A line shorter than the prefix does not match, and an empty prefix matches every line.
        // The match does not stop at a word's end: "charModelRelease #1" also finds #10.
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}

uint32_t UiPregameFake::Count(const std::string& prefix) const {
    return (uint32_t)Calls(prefix).size();
}

UiPregameFake& UiPregameFakeInstall() {
    // Drops a fake left from an earlier install, so each install starts with an empty log and
    // default answers. References to the old fake are invalid from here on.
    UiPregameFakeRemove();
    s_fake = new UiPregameFake;
    Install(s_fake->services);
    UiPregameSetServices(&s_fake->services);
    return *s_fake;
}

// Does nothing when no fake is installed. The pregame has to be destroyed before this, since its
// teardown releases models and lights through the services.
void UiPregameFakeRemove() {
    if (!s_fake)
        return;
    // The table is a member of the fake, so it is withdrawn before the fake is deleted. Character
    // models still listed are not deleted with it, which leaves an undropped reference visible as
    // a leak.
    UiPregameSetServices(nullptr);
    delete s_fake;
    s_fake = nullptr;
}

UiPregameFake* UiPregameFakeGet() {
    return s_fake;
}
