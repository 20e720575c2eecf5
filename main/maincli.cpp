#include "base/os/oscmd.h"
#include "base/os/osinput.h"
#include "base/os/ime/imeinput.h"
#include "base/os/oswindow.h"
#include "download/dnbloat.h"
#include "engine/map/map.h"
#include "main/mainframetexts.h"
#include "main/mainhelp.h"
#include "main/mainlog.h"
#include "main/mainservices.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"
#include "main/startup/startup.h"
#include "platform/window/platinput.h"
#include "pref/prapi.h"
#include "ui/uiapi.h"
#include "platform/ime/platime.h"
#include "platform/window/platwindow.h"

int main(int argc, char** argv) {
    int status = 0;
    if (MainAnswerHelp(argc, argv, &status))
        return status;
    // The composition root: the operating-system layer shows its windows,
    // dialogs and boxes and reads the keyboard through the window stand-in.
    OsWindowApiSet(PlatWindowGetApi());
    OsInputApiSet(PlatInputGetApi());
    // The game's context reads the device window's input, and the input
    // method's services are the desktop's.
    EvtSetInputPump(EvtOsPumpContext);
    ImeApiSet(PlatImeGetApi());
    // Maps that arrive are converted by the map module.
    DnBloatSetMapProc(MapBloatFile);
    // The user interface's tables for the preference store.
    PrefSetMappingProc(UiPrefGetDefaults);
    // Every screen's neighbours, the agent view's sources and the start's.
    MainInstallServices();
    OsSetProcessArguments(argc, argv);
    OsSetCommandLine(argc, argv);
    MainLogOpen();
    MainFrameTextsOpen();
    StartupSetUserDataProc(MainLogUseFolder);
    status = StartupMain();
    if (status == 1)
        MainLogTellWhere();
    return status;
}
