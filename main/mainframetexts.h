// The diagnostics' dump of what the screens say: with the environment
// variable TQ_FRAME_TEXTS set (not empty), every text a frame lays out to
// show goes to the log once per frame and text, as
// "Frame text: <frame id> <text>" (line breaks as "\n", backslashes as "\\"),
// so that a test or a translator can see each text a road reaches.
#pragma once

void MainFrameTextsOpen();
