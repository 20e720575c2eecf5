// The game's control-instance template: a class keeps one instance object
// per frame, made on create and freed on destroy, and the frame messages 1
// to 67 become calls of 31 handler slots in a fixed order. Every handler
// runs before the lower classes see the message; every message still goes
// on to them.
#pragma once

#include <cstdint>

#include "base/rtl/rtlassert.h"
#include "engine/frame/frapi.h"

class UiControlInstance {
public:
    virtual ~UiControlInstance() = default;

    // The slots, in table order; each does nothing unless a class overrides
    // it. "input" is the message's first argument, "output" its second.
    virtual void OnRenderBegin(uintptr_t input) { (void)input; }  // 0: message 60
    virtual void OnUpdate(uintptr_t input) { (void)input; }       // 1: 61
    virtual void OnPart(uintptr_t input) { (void)input; }         // 2: 1
    virtual void OnChar(uintptr_t input) { (void)input; }         // 3: 3
    virtual void OnCloseQuery(uintptr_t output) { (void)output; }  // 4: 7
    virtual void OnPaint(uintptr_t input) { (void)input; }        // 5: 8
    virtual void OnCreate(uintptr_t input) { (void)input; }       // 6: 9
    virtual void OnUnused7() {}                                   // 7: never called
    virtual void OnDestroy() {}                                   // 8: 11
    virtual void OnEnable(uintptr_t input) { (void)input; }       // 9: 12
    virtual void OnClientBorder(uintptr_t output) { (void)output; }  // 10: 19
    virtual void OnUnused11(uintptr_t input) { (void)input; }     // 11: never called
    virtual void OnUnused12(uintptr_t input) { (void)input; }     // 12: never called
    virtual void OnKey(uintptr_t input) { (void)input; }          // 13: 30
    virtual void OnKeyRemap() {}                                  // 14: 63
    virtual void OnTextScale(uintptr_t input) { (void)input; }    // 15: 64
    virtual void OnMouseButton(uintptr_t input) { (void)input; }  // 16: 34
    virtual void OnHover(uintptr_t input) { (void)input; }        // 17: 35
    virtual void OnMouseMove(uintptr_t input) { (void)input; }    // 18: 42
    virtual void OnClick(uintptr_t input) { (void)input; }        // 19: 44
    virtual void OnPosted(uintptr_t input) { (void)input; }       // 20: 66
    virtual void OnChildNotify(uintptr_t input) { (void)input; }  // 21: 46
    virtual void OnSelfNotify(uintptr_t input, uintptr_t output) { (void)input, (void)output; }  // 22: 47
    virtual void OnSized(uintptr_t input) { (void)input; }        // 23: 48
    virtual void OnRender(uintptr_t input) { (void)input; }       // 24: 67
    virtual void OnCustomRender(uintptr_t input) { (void)input; }  // 25: 49
    virtual void OnShow(uintptr_t input) { (void)input; }         // 26: 50
    virtual void OnLayout(uintptr_t input) { (void)input; }       // 27: 51
    virtual void OnMeasure(uintptr_t input) { (void)input; }      // 28: 52
    virtual void OnText(uintptr_t input) { (void)input; }         // 29: 54
    virtual void OnTimer(uintptr_t input) { (void)input; }        // 30: 55

    FrameId m_frameId = 0;
};

// Calls the message's slot, then passes the message on with FrameDefProc and
// returns its answer.
int32_t UiCtlInstanceDispatch(UiControlInstance* instance, const FrameMsgHdr* hdr, uintptr_t first,
                              uintptr_t second);
UiControlInstance* UiCtlInstanceFromHdr(const FrameMsgHdr* hdr);

// The template's steps for class T; a class's own procedure may handle its
// control messages first and call this for the rest.
template <class T>
int32_t UiCtlInstanceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->param) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        T* instance = new T;
        instance->m_frameId = hdr->frameId;
        *hdr->param = static_cast<UiControlInstance*>(instance);
    }
    if (!hdr->param || !*hdr->param)
        return 0;  // class messages and the base-class query: nothing to serve
    auto* instance = static_cast<UiControlInstance*>(*hdr->param);
    int32_t result = UiCtlInstanceDispatch(instance, hdr, first, second);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        ASSERTMSG(*hdr->param, "ptr");
        delete static_cast<UiControlInstance*>(*hdr->param);
        *hdr->param = nullptr;
    }
    return result;
}
