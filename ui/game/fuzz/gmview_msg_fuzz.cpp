// The game view under random messages: broadcasts it takes with payloads of
// any content, dialogs opened, toggled and moved, show masks, the world
// map toggled and its timer run, agent ids and actions, vendor windows and
// the party frame, frame time and render ticks, views created with any
// connect flags for players and observers. What must hold: no crash, a child shows
// exactly when its mask is clear, agent codes stay within their range.
// The walking input takes keys, buttons, pointer moves, the stick, the
// controlled player and selections of any content through the view, and
// its frame step runs against a world of any numbers: every request it
// makes carries finite numbers, a unit direction, a turn within -1..1 and
// a point inside the map. Drags dropped on the world and the drop dialogs'
// answers, of any content or typed into the real gold and split dialogs,
// ask to drop only what is held.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/gmitemsplit.h"
#include "ui/game/gmview.h"
#include "ui/game/gmviewdrop.h"
#include "ui/game/gmwalk.h"

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

uint8_t s_answers[4];
// The gold carried and the quantity of the items held (any id but 0).
uint32_t s_gold;
uint32_t s_quantity;
GmWindowPref s_window;
// The camera's eye, target and field of view: any bits.
float s_camera[7];

const GmViewServices SERVICES = [] {
    GmViewServices s = {};
    s.mapKind = [] { return (uint32_t)(s_answers[0] % 3); };
    s.mapFlags = [] { return (uint32_t)s_answers[1] << 16; };
    s.mapCategory = [] { return (uint32_t)(s_answers[2] % 7); };
    s.isObserver = [] { return (s_answers[3] & 1) != 0; };
    s.hasDistrict = [] { return (s_answers[3] & 2) != 0; };
    s.prefFlag = [](uint32_t flag) { return ((s_answers[flag % 4] >> (flag % 8)) & 1) != 0; };
    s.getWindowPref = [](uint32_t pref, GmWindowPref* out) {
        *out = s_window;
        out->flags ^= pref & 1;
    };
    s.setWindowPref = [](uint32_t, const GmWindowPref*) {};
    s.setWindowVisible = [](uint32_t, bool) {};
    s.startMenuItemEnabled = [](uint32_t item) { return ((s_answers[2] >> (item % 8)) & 1) != 0; };
    s.postProcessAvailable = [] { return true; };
    s.hasParty = [] { return (s_answers[3] & 4) != 0; };
    s.screenEffect = [](const GmScreenEffect*) {};
    s.camUpdate = [](float, float eye[3], float target[3], float* fov) {
        memcpy(eye, s_camera, 3 * sizeof(float));
        memcpy(target, s_camera + 3, 3 * sizeof(float));
        *fov = s_camera[6];
    };
    s.avPickAgent = [](uint32_t, float, float) { return (uint32_t)s_answers[0]; };
    s.agentViewType = [](uint32_t, uint32_t* allegiance) {
        *allegiance = s_answers[1] & 3;
        return (uint32_t)s_answers[2];
    };
    s.avRender = [](float, std::vector<HGrModel>* picked) {
        picked->assign(s_answers[3] % 4, reinterpret_cast<HGrModel>(0x10));
    };
    s.hudProc = [](int32_t code) -> FrameProc {
        if (code == GM_CODE_GOLD_DROP)
            return GmViewGoldDropProc;
        return code == GM_CODE_DROP_SPLIT ? GmViewDropSplitProc : nullptr;
    };
    s.goldCarried = [] { return s_gold; };
    s.heldItem = [](uint32_t item, uint32_t* quantity, uint32_t* flags) {
        *quantity = s_quantity;
        *flags = item & 0x100;
        return item != 0;
    };
    s.dropGold = [](uint32_t amount) { Check(amount >= 1 && amount <= s_gold); };
    s.dropItem = [](uint32_t item, uint32_t count) {
        Check(item != 0 && count >= 1 && count <= (s_quantity ? s_quantity : 1));
    };
    s.mapRender = [](float, std::vector<HGrModel>* models, std::vector<HGrModel>*, uint32_t* color) {
        models->assign(s_answers[2] % 4, reinterpret_cast<HGrModel>(0x20));
        *color = s_answers[1];
        return (s_answers[0] & 1) != 0;
    };
    return s;
}();

// The drop dialogs' view of the same gold and items.
const GmItemServices ITEM_SERVICES = [] {
    GmItemServices s = {};
    s.itemValid = [](uint32_t item) { return item != 0; };
    s.quantity = [](uint32_t) { return s_quantity; };
    s.gold = [] { return s_gold; };
    s.formatGold = [](uint32_t amount, bool) { return TextMakeCodedV(4, TEXT_PARAM_NUM1, amount, TEXT_PARAM_END); };
    return s;
}();

// The walking input's world: any bits.
float s_walkWorld[8];
uint32_t s_walkClock;
MathRect s_walkRect = {-5000, -5000, 5000, 5000};

float Bits(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

bool Finite(float v) {
    return v - v == 0;
}

GmWalkWorld WalkWorld() {
    GmWalkWorld w;
    w.now = [] { return s_walkClock; };
    w.playerAgent = [](uint32_t player) { return player ^ s_answers[0]; };
    w.agentKnown = [](uint32_t agent) { return (agent & 3) != 0; };
    w.position = [](uint32_t, GmWalkPoint* out) {
        *out = {s_walkWorld[0], s_walkWorld[1], 0, 0};
        return Finite(out->x) && Finite(out->y);
    };
    w.lookDirection = [] { return Coord2f{s_walkWorld[2], s_walkWorld[3]}; };
    w.setLookDirection = [](const Coord2f&) {};
    w.moveInDirection = [](const Coord2f& d, float distance, int32_t forward, int32_t strafe, bool) {
        Check(Finite(d.x) && Finite(d.y) && Finite(distance));
        Check(std::fabs(d.x * d.x + d.y * d.y - 1) < 0.01f);
        Check(forward >= -1 && forward <= 1 && strafe >= -2 && strafe <= 2);
    };
    w.setRotation = [](float r) { Check(r >= -1.0f && r <= 1.0f); };
    w.moveToPoint = [](const GmWalkPoint& p) {
        Check(p.x >= s_walkRect.x0 && p.x <= s_walkRect.x1 && p.y >= s_walkRect.y0 && p.y <= s_walkRect.y1);
    };
    w.canMove = [] { return true; };
    w.mapRect = [](MathRect* out) {
        *out = s_walkRect;
        return true;
    };
    w.viewDirection = [] { return Coord3f{s_walkWorld[4], s_walkWorld[5], 0}; };
    w.cursorRay = [](const Coord2f&, GmWalkPoint* hit) {
        *hit = {s_walkWorld[6], s_walkWorld[7], 0, 0};
        return (s_answers[2] & 1) != 0;
    };
    w.keyHeld = [](uint32_t action) { return ((s_answers[3] >> (action % 8)) & 1) != 0; };
    w.freeLook = [] { return (s_answers[1] & 2) != 0; };
    w.agentStill = [](uint32_t) { return (s_answers[1] & 4) != 0; };
    return w;
}

const uint32_t BROADCASTS[] = {GM_MSG_SCREEN_EFFECT, GM_MSG_CINEMATIC_START, GM_MSG_CINEMATIC_END, UI_MSG_DLG_MOVED,
                               GM_MSG_PREF_FLAG_CHANGED};

FrameId s_view;

void Setup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    TimeModeContext();
    const uint64_t start = TimeSecondsToFile(0);
    TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 0);
    FrameApplyScreenSize(1024, 768);
    FrameCreateRoot();
    GmViewSetServices(&SERVICES);
    GmItemSetServices(&ITEM_SERVICES);
    GmWalkSetWorld(WalkWorld());
    UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
}

void CreateView(uint32_t flags) {
    if (s_view)
        FrameDestroy(s_view);
    s_view = FrameCreate(0, 0x80, 6, GmViewProc, (void*)(uintptr_t)flags, u"GmView");
}

void VerifyMasks() {
    for (int32_t code = 0; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code) {
        FrameId child = FrameGetChild(s_view, code);
        if (!child || FrameIsDestroying(child) || code == 112)
            continue;
        if (GmViewGetShowMask(code))
            Check(!FrameIsShown(child));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    ByteReader in(data, size);
    in.Bytes(s_answers, sizeof(s_answers));
    s_window = {in.U8(), (float)in.U8(), (float)in.U8(), (float)in.U8(), (float)in.U8()};
    CreateView(in.U8());
    for (int steps = 0; steps < 64 && in.Remaining() && s_view; ++steps) {
        const uint8_t kind = in.U8();
        // The low four bits pick the step; the high ones are its flags.
        switch (kind & 15) {
            case 0: {
                // A broadcast with up to 16 bytes of payload.
                uint8_t payload[16] = {};
                in.Bytes(payload, in.U8() % 17);
                uint32_t msg = BROADCASTS[in.U8() % (sizeof(BROADCASTS) / sizeof(BROADCASTS[0]))];
                if (msg == UI_MSG_DLG_MOVED) {
                    // The moved frame: a child of the view or anything else.
                    UiDlgMoved moved = {FrameGetChild(s_view, in.U8())};
                    if (in.U8() & 1)
                        moved.frameId = ByteLoadU32(payload);
                    if (!FrameIsValid(moved.frameId))
                        moved.frameId = 0;
                    FrameBroadcastMsg(msg, (uintptr_t)&moved, 0);
                } else {
                    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
                }
                break;
            }
            case 1: {
                uint32_t d = in.U8() % GM_DIALOGS;
                int param = 1;
                GmViewShowDialog(s_view, d, in.U8() & 1, (kind & 0x80) ? &param : nullptr);
                break;
            }
            case 2: GmViewToggleDialog(s_view, in.U8() % GM_DIALOGS, nullptr); break;
            case 3:
                GmViewSetShowMask(s_view, in.U8() % CONTROL_DIRECTLY_MAPPED_TERM, kind & 0x10, (kind >> 5) % SHOW_TYPES);
                break;
            case 4: GmViewShowAll(s_view, 1 + (kind >> 7), (kind & 0x10) != 0); break;
            case 5: {
                uint32_t agent = in.U32();
                int32_t code = GmViewAgentCode(GM_RANGE_AGENT_TEXT, agent);
                Check(agent < GM_RANGE_SIZE ? code == GM_RANGE_AGENT_TEXT + (int32_t)agent : code == 0);
                break;
            }
            case 6: GmViewOnAgentAction(s_view, in.U8() % 3, in.U8() % 13, in.U32()); break;
            case 7: {
                FrameUpdateMsg tick = {(float)in.U8() / 16, (float)in.U8() / 16};
                FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&tick, 0);
                break;
            }
            case 8: {
                // An update with any camera, the render with any frame
                // time, the post-processing pass, the mouse anywhere.
                for (float& value : s_camera) {
                    uint32_t bits = in.U32();
                    memcpy(&value, &bits, sizeof(value));
                }
                uint32_t result[2];
                FrameRenderBeginMsg begin = {0.01f, 0.01f, result};
                FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
                uint32_t bits = in.U32();
                float seconds;
                memcpy(&seconds, &bits, sizeof(seconds));
                if (kind & 0x80)
                    FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&seconds, 0);
                if (kind & 0x40) {
                    FrameCustomRenderMsg custom = {0, 0, 1, 1, seconds};
                    FrameMsgDispatch(FrameFromId(s_view), FRAME_MSG_CUSTOM_RENDER, (uintptr_t)&custom, 0);
                }
                if (kind & 0x20)
                    GmViewSetMouse((float)in.U16(), (float)in.U16(), (kind & 0x10) != 0);
                break;
            }
            case 9:
                // Layout, or the world map toggled and its timer run on.
                if (kind & 0x80)
                    GmViewToggleWorldMap(s_view);
                if (kind & 0x40)
                    FrameTimerAdvance((float)(kind & 0x3F) / 64);
                FrameLayoutRun();
                break;
            case 10: CreateView(in.U8()); break;
            case 12: {
                // A service descriptor: any service and agent, a new
                // vendor's mark; the dialog of a service with a page is open
                // afterwards.
                uintptr_t record[8] = {in.U8(), in.U32(), in.U32(), (uintptr_t)(in.U8() & 1), 0, 0, 0, 0};
                FrameBroadcastMsg(GM_MSG_VENDOR_WINDOW, (uintptr_t)record, 0);
                if (record[0] < GM_VENDOR_SERVICES && record[0] != GM_VENDOR_SERVICE_RESERVED)
                    Check(DialogGetFrame(s_view, record[0] == 6 ? DLG_NPC_INTERACT : DLG_VENDOR) != 0);
                break;
            }
            case 13:
                if (kind & 0x20) {
                    // A drag over the world and its drop, any type, record
                    // and accept code; then a drop dialog's answer of any
                    // data. Every drop asks for what is held.
                    uint32_t words[3] = {in.U8(), in.U32(), in.U32()};
                    s_gold = in.U8() % 4;
                    s_quantity = in.U8() % 4;
                    int32_t accept = (int32_t)(in.U8() % 16) - 1;
                    FrameDragTargetMsg drag = {0, 0, in.U8() % 17u, (kind & 0x10) ? words : nullptr, &accept, 0, 0};
                    FrameMsgDispatch(FrameFromId(s_view), FRAME_MSG_DRAG_OVER, (uintptr_t)&drag, 0);
                    if (kind & 0x40)
                        accept = (int32_t)in.U8();
                    FrameMsgDispatch(FrameFromId(s_view), FRAME_MSG_DROP, (uintptr_t)&drag, 0);
                    // Typed into an open gold or split dialog, any text, its
                    // buttons pressed; the held amounts change meanwhile.
                    for (int32_t code : {GM_CODE_GOLD_DROP, GM_CODE_DROP_SPLIT}) {
                        FrameId dialog = FrameGetChild(s_view, code);
                        if (!dialog || FrameIsDestroying(dialog) || !(in.U8() & 1))
                            continue;
                        const bool gold = code == GM_CODE_GOLD_DROP;
                        FrameId box = gold ? FrameGetChild(FrameGetChild(dialog, GM_GOLD_SPLIT_EDIT),
                                                           in.U8() & 1 ? GM_GOLD_EDIT_GOLD : GM_GOLD_EDIT_PLATINUM)
                                           : FrameGetChild(dialog, GM_ITEM_SPLIT_EDIT);
                        char16_t typed[8] = {};
                        for (uint32_t i = 0, n = in.U8() % 8; i < n; ++i)
                            typed[i] = (char16_t)(u'0' + in.U8() % 12);
                        if (box) {
                            CtlEditSetText(box, typed);
                            FrameNotify(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
                        }
                        s_gold = in.U8() % 4;
                        s_quantity = in.U8() % 4;
                        const int32_t goldButtons[] = {GM_GOLD_SPLIT_OK, GM_GOLD_SPLIT_MAX, GM_GOLD_SPLIT_CANCEL};
                        const int32_t splitButtons[] = {GM_ITEM_SPLIT_OK, GM_ITEM_SPLIT_MAX, GM_ITEM_SPLIT_CANCEL};
                        const uint32_t pick = in.U8() % 3;
                        FrameId button = FrameGetChild(dialog, gold ? goldButtons[pick] : splitButtons[pick]);
                        if (button && FrameIsEnabled(button))
                            FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
                    }
                    const int32_t codes[] = {GM_CODE_GOLD_DROP, GM_CODE_DROP_SPLIT, GM_CODE_DROP_CONFIRM,
                                             (int32_t)DLG_TRADE + CONTROL_DIALOG_FIRST};
                    const int32_t code = codes[in.U8() % 4];
                    FrameNotifyRec rec = {FrameGetChild(s_view, code), code, in.U8() % 12u, in.U32(), 0, 0};
                    FrameMsgDispatch(FrameFromId(s_view), FRAME_MSG_NOTIFY_PARENT, (uintptr_t)&rec, 0);
                } else if (kind & 0x80) {
                    // The party key, or the party frame shown or hidden.
                    GmViewTogglePartyFrame(s_view);
                } else {
                    GmViewShowPartyFrame(s_view, (kind & 0x40) != 0);
                }
                break;
            case 14: {
                // Input for the walking input through the view, any
                // content: a key down or up, a mouse button down or up or a
                // move, the stick, the controlled player, the path stopped,
                // a selection.
                const uint32_t a = in.U32(), b = in.U32();
                FrameId id = s_view;
                switch ((kind >> 4) & 7) {
                    case 0:
                    case 1: {
                        FrameKeyMsg key = {a & 0x1FF, 0, b & 7};
                        FrameMsgDispatch(FrameFromId(id), (kind & 0x10) ? FRAME_MSG_KEY_UP : FRAME_MSG_KEY_DOWN,
                                         (uintptr_t)&key, 0);
                        break;
                    }
                    case 2:
                    case 3: {
                        FrameMouseMsg m = {a & 3, (a >> 2) & 1, Bits(b), Bits(in.U32()), 1, (a >> 8) & 7, 0};
                        const uint32_t msgs[] = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_UP, FRAME_MSG_MOUSE_MOVE,
                                                 FRAME_MSG_MOUSE_MOTION};
                        FrameMsgDispatch(FrameFromId(id), msgs[(a >> 4) & 3], (uintptr_t)&m, 0);
                        break;
                    }
                    case 4: {
                        const float stick[4] = {Bits(a), Bits(b), Bits(b), Bits(a)};
                        FrameMsgDispatch(FrameFromId(id), GM_MSG_ANALOG, (uintptr_t)stick, 0);
                        break;
                    }
                    case 5: FrameBroadcastMsg(GM_MSG_CONTROLLED_PLAYER, a, 0); break;
                    case 6: FrameBroadcastMsg(GM_MSG_PATH_STOPPED, a, b); break;
                    default: {
                        const GmGameSelect select = {a & ~GM_SELECT_NO_INTERACT, b};
                        FrameBroadcastMsg(GM_MSG_GAME_SELECT, (uintptr_t)&select, 0);
                        break;
                    }
                }
                break;
            }
            case 15: {
                // The walking input's frame: its world any numbers, the
                // player any id, the clock moved by any amount.
                for (float& value : s_walkWorld)
                    value = Bits(in.U32());
                if (kind & 0x80)
                    GmWalkSetPlayer(in.U32());
                if (kind & 0x40)
                    GmWalkMoveToPoint({Bits(in.U32()), Bits(in.U32()), (int32_t)in.U8(), 0});
                if (kind & 0x20)
                    GmWalkSetDoubleTap((kind & 0x10) != 0);
                s_walkClock += in.U16() * 16u;
                GmWalkUpdate((float)in.U8() / 64);
                break;
            }
            case 11: {
                GmCustomizeTable table;
                GmViewGetCustomizeTable(s_view, &table);
                GmViewCustomizeHud(s_view, in.U8() % table.codeCount);
                break;
            }
        }
        VerifyMasks();
    }
    FrameDestroy(s_view);
    s_view = 0;
    GmWalkReset();
    FrameFreeReleasedIds();
    // The key table keeps its registration lists between runs.
    FrameKeyReset();
    // The program lets the frame's temporary texts go every frame.
    TextBuffersRelease();
    return 0;
}
