/*
 * Turns a frame message into a call of the matching handler on the frame's instance object, then
 * passes the message on to the lower classes. UiCtlInstanceProc makes the object before it
 * dispatches the create message and deletes it after dispatching the destroy message, so OnCreate
 * and OnDestroy both run on a live object. Handlers return nothing, so they cannot stop a message
 * or change its return value directly.
 */
#include "ui/controls/uictlinstance.h"

int32_t UiCtlInstanceDispatch(UiControlInstance* instance, const FrameMsgHdr* hdr, uintptr_t first,
                              uintptr_t second) {
    ASSERTMSG(instance, "ptr");
    UiControlInstance& t = *instance;
    switch (hdr->msgId) {
        case 60: t.OnRenderBegin(first); break;
        case 61: t.OnUpdate(first); break;
        case 1: t.OnPart(first); break;
        case 3: t.OnChar(first); break;
        case 7: t.OnCloseQuery(second); break;
        case 8: t.OnPaint(first); break;
        case 9: t.OnCreate(first); break;
        case 11: t.OnDestroy(); break;
        case 12: t.OnEnable(first); break;
        case 19: t.OnClientBorder(second); break;
        case 30: t.OnKey(first); break;
        case 63: t.OnKeyRemap(); break;
        case 64: t.OnTextScale(first); break;
        case 34: t.OnMouseButton(first); break;
        case 35: t.OnHover(first); break;
        case 42: t.OnMouseMove(first); break;
        case 44: t.OnClick(first); break;
        case 66: t.OnPosted(first); break;
        case 46: t.OnChildNotify(first); break;
        case 47: t.OnSelfNotify(first, second); break;
        case 48: t.OnSized(first); break;
        case 67: t.OnRender(first); break;
        case 49: t.OnCustomRender(first); break;
        case 50: t.OnShow(first); break;
        case 51: t.OnLayout(first); break;
        case 52: t.OnMeasure(first); break;
        case 54: t.OnText(first); break;
        case 55: t.OnTimer(first); break;
        // A message without a slot calls no handler but still reaches the lower classes.
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Valid only between create and destroy, while the frame's word holds the object. The word was
// stored as a UiControlInstance pointer, so it must be cast back to that type first, not straight
// to a derived class.
UiControlInstance* UiCtlInstanceFromHdr(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    auto* instance = static_cast<UiControlInstance*>(*hdr->param);
    ASSERTMSG(instance, "ptr");
    return instance;
}
