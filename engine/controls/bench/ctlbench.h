// The frame root, fonts and text styles every benchmark of this program
// draws with, registered once for the whole program (a font registered twice
// is a fault of the caller).
#pragma once

void ControlsBenchSetup();
