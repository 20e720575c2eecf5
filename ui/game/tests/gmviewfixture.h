// What the game view's tests start from: a property context, the test clock
// at file time 0, dialogs that read no preference, the view's services, and
// the view itself once made.
#pragma once

#include <cstdint>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmview.h"

class GmViewFixture : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_view = 0;
    void SetUpView(const GmViewServices* services) {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        TimeModeContext();
        const uint64_t start = TimeSecondsToFile(0);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 100000);
        GmViewSetServices(services);
        UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        GmViewSetServices(nullptr);
        UiCtlDlgSetFlagSource(nullptr);
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        TimeModeReal();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Create(uint32_t connectFlags = 0) {
        m_view = FrameCreate(0, 0x80, 6, GmViewProc, (void*)(uintptr_t)connectFlags, u"GmView");
        return m_view;
    }
};
