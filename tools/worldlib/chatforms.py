"""The chat window's forms and texts.

The chat (400 x 236 in the game view's form) keeps its lines in the middle,
the filter boxes along its top while they show, the tab row under the
lines and the state button with the edit lines along its bottom; the
whisper form puts the name before the message."""

SIZE = (400, 236)
W, H = SIZE

_EDIT_Y = H - 24
_TABS_Y = H - 50

_COMMON = [
    ("Filters", 0, 0, W, 22, "LRT", 0, 0),
    ("Log", 0, 24, W, _TABS_Y - 26, "LRTB", 0, 0),
    ("Tabs", 28, _TABS_Y, W - 28, 24, "LRB", 0, 0),
    ("BtnStateSwitch", 0, _EDIT_Y, 24, 24, "LB", 0, 0),
]

FORMS = [
    ("GmChat", SIZE, _COMMON + [("EditMessage", 28, _EDIT_Y, W - 28, 24, "LRB", 0, 0)]),
    ("GmChat-MessageOnly", SIZE, [("EditMessage", 28, _EDIT_Y, W - 28, 24, "LRB", 0, 0)]),
    ("GmChat-NameAndMessage", SIZE, [
        ("EditName", 28, _EDIT_Y, 120, 24, "LB", 0, 0),
        ("EditMessage", 152, _EDIT_Y, W - 152, 24, "LRB", 0, 0),
    ]),
]

# The tabs and filter boxes by channel, the edit lines' hints and warnings,
# the lines' senders, the time stamp and the templates' marks; and the lines
# the game's modules post to the chat: the guild's message of the day,
# whispers, messages, the chat dump and a level reached.
TEXTS = {
    532: "Guild message from %str1%: %str2%",
    1645: "<a=1>%str1%</a> whispers: %str2%",
    1890: "Message sent: %str1%",
    1891: "A message from %str1% is waiting.",
    1892: "You have %num1% messages.",
    1917: "%str1% is not online.",
    1925: "Alert!",
    1926: "The message box is full.",
    37650: "The chat was saved to %str1%.",
    37651: "The chat could not be saved: %str1% has no free name.",
    84410: "You reached level %num1%.",
    713: "This channel takes only the letters of your region.",
    714: "This channel does not take that script.",
    715: "Some of these characters cannot be sent.",
    716: "Emotes",
    717: "Guild",
    718: "All",
    719: "Observers",
    720: "Team",
    721: "Trade",
    722: "All",
    723: "Guild",
    724: "Observers",
    725: "Team",
    726: "Trade",
    727: "Whisper",
    728: "Press Enter to chat",
    729: "Your whisper",
    730: "Name",
    # What players write is quoted: their tags stay text.
    1643: "<a=1>%str1%</a>: <quote>%str2%",
    1644: "<a=1>%str1%</a> (observing): <quote>%str2%",
    2067: "%str1% %str2%",
    16194: "Alliance",
    27504: "Alliance",
    36304: "<a=1>%str1%</a> (party): <quote>%str2%",
    57736: "Alert: ",
    63457: "That does not fit in the chat line.",
    75647: "Skill template: ",
    75648: "Equipment template: ",
    100270: "[%str2%]",
}
