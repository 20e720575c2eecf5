#include "base/os/oscmd.h"
#include "base/os/osinput.h"
#include "base/os/ime/imeinput.h"
#include "base/os/oswindow.h"
#include "main/mainhelp.h"
#include "main/mainlog.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"
#include "main/startup/startup.h"
#include "platform/window/platinput.h"
#include "pref/prconst.h"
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
    // The user interface's tables for the preference store.
    PrefSetMappingProc(UiPrefGetDefaults);
    OsSetProcessArguments(argc, argv);
    OsSetCommandLine(argc, argv);
    MainLogOpen();
    StartupSetUserDataProc(MainLogUseFolder);
    status = StartupMain();
    if (status == 1)
        MainLogTellWhere();
    return status;
}
