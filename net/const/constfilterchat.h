// Censoring of the built-in word list in received chat text.
#pragma once

// Overwrites the words that the filter level (1 to 3) censors with '-';
// other levels leave the text as it is.
void ConstFilterChatText(char16_t* text, unsigned level);
