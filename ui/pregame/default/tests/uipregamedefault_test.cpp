// The pregame's drawing turn in the program: the stage's post-processing
// clears the back buffer to the haze colour every frame, so nothing of the
// previous frame stays behind the screens.
#include <gtest/gtest.h>

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/services/postproc/postproc.h"
#include "ui/pregame/default/uipregamedefault.h"
#include "ui/pregame/uipregamescene.h"
#include "ui/pregame/uipregameservices.h"

namespace {

// Renders two frames through the installed pregame services with a recording back end under the
// device, and reads the recorded commands back after each. The device is created and given a
// windowed mode first, then the services are installed and the post-processing reset. Both model
// lists stay empty, so the clear is expected even with nothing to draw.
TEST(UiPregameDefault, StageTurnClearsTheBackBufferEveryFrame) {
    RecBackend rec;
    GrTransformStacksInit();
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    ASSERT_TRUE(device);
    const uint32_t id = IGrDeviceFromHandle(device)->m_id;
    rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);

    UiPregameServicesInstallDefault();
    const UiPregameServices& s = UiPregameGetServices();
    ASSERT_TRUE(s.postProcReset && s.postProcSetBase && s.postProcUpdate && s.postProcRender &&
                s.postProcGetRenderTarget);
    s.postProcReset();
    UiPregameModelList list, second;
    const uint32_t clear = PREGAME_CLEAR_ARGB;
    for (int frame = 0; frame < 2; ++frame) {
        // Emptied each frame so the count below belongs to this frame alone; otherwise the second
        // pass would find two clears.
        rec.Clear();
        s.postProcRender(&list, &second, 1, &clear);
        GrDeviceEndFrame(device);
        int clears = 0;
        for (const RecRecord& r : rec.Records()) {
            if (r.type != DDI_CMD_CLEAR)
                continue;
            ++clears;
            EXPECT_EQ(r.Field("flags"), (uint64_t)(GR_CLEAR_TARGET | GR_CLEAR_DEPTH)) << frame;
            // Written out although PREGAME_CLEAR_ARGB is passed in, so the test also pins the
            // constant's value.
            EXPECT_EQ(r.Field("color"), 0xFF111523u) << frame;
        }
        EXPECT_EQ(clears, 1) << frame;
    }
    UiPregameSetServices(nullptr);
    PostProcShutdown();
    HandleClose(device);
}

}  // namespace
