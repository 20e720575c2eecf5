// What the program adds to the pregame's own table: character creation's
// kind page, the composites, the chapters of the professions, the chat log
// and the field-of-view option.
#pragma once

void MainWirePregameServices();
