// The control-instance template: a class keeps one instance object per frame
// (created on FRAME_MSG_CREATE, destroyed on FRAME_MSG_DESTROY) that owns a
// layout bound to the frame. The template answers the layout messages with
// the layout and hands the class's own messages to the instance.
#pragma once

#include <cstdint>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctllayout.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"

class CtlInstance {
public:
    virtual ~CtlInstance() = default;
    // Called once right after creation.
    virtual void BuildLayout(Ui::CLayout* layout) { (void)layout; }
    // The class's own creation steps (registrations and the like).
    virtual void OnCreate(void* createParam) { (void)createParam; }
    // Frame messages below FRAME_MSG_EX that the class named in Handles().
    virtual int32_t OnFrameMsg(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
        (void)hdr, (void)first, (void)second;
        return 0;
    }
    virtual bool Handles(uint32_t msgId) const {
        (void)msgId;
        return false;
    }
    virtual int32_t OnControlMsg(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
        (void)hdr, (void)first, (void)second;
        return 0;
    }

    FrameId m_frameId = 0;
    Ui::CLayout m_layout;
};

CtlInstance* CtlInstanceFromHdr(const FrameMsgHdr* hdr);

// The steps shared by every class of the template; `create` makes the
// class's instance.
int32_t CtlInstanceDispatch(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second, CtlInstance* (*create)());

template <class T>
CtlInstance* CtlInstanceCreate() {
    return new T;
}

// The frame procedure of class T.
template <class T>
int32_t CtlInstanceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return CtlInstanceDispatch(hdr, first, second, CtlInstanceCreate<T>);
}
