// The program's log written out as lines, when the environment variable
// TQ_LOG names a file: what the stand-ins and the network layer report can
// be read while the program runs (there is no screen of its own yet).
#pragma once

void MainLogOpen();
