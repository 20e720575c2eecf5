"""The forms of the loading screen and of the game view.

The loading screen: the map's name across the bottom band, the game
server's address in its lower right corner (the picture and the bands fill
the screen, the progress bar and its texts are placed by the screen itself).

The game view, on a 1024 x 768 reference: the compass and the mission's
status in the top right corner below the window buttons, the target and
the notices along the top middle, effects and monitors down the left side,
the chat in the lower left above the download status, the health and
energy bars, the upkeep and the skill bar in the bottom middle with the
weapon bar beside it, the start menu in the lower right. The size forms
(windowed, full screen) keep the same places, the letters stretch them.
Floating dialogs open in the middle of the view; the trade puts the trade
dialog and the inventory side by side.

Controls without anchor letters on an axis are centred on their parent
along it, as the form code places them.
"""

SCREEN = (1024, 768)
W, H = SCREEN


def _mid_x(name, y, w, h, letters):
    """Centred across, at y from the top (T) or the bottom (B)."""
    return (name, (W - w) // 2, y, w, h, letters, 0, 0)


def _centred(name, w, h):
    return (name, (W - w) // 2, (H - h) // 2, w, h, "", 0, 0)


# Status texts and the progress bar are laid out by the screen; the
# picture and both bands fill it.
LOADING = [
    _mid_x("Mission", H - 88, 640, 40, "B"),
    ("ServerIp", W - 240, H - 32, 224, 20, "RB", 0, 0),
]

SKILL_BAR = (432, 56)

HUD = [
    ("Compass", W - 160, 32, 144, 144, "RT", 0, 0),
    ("StClock", W - 160, 180, 144, 20, "RT", 0, 0),
    ("MissionStatus", W - 290, 206, 274, 120, "RT", 0, 0),
    ("District", W - 226, 332, 210, 24, "RT", 0, 0),
    ("ObserveAuto", W - 226, 362, 210, 28, "RT", 0, 0),
    _mid_x("Perf", 2, 300, 18, "T"),
    _mid_x("Target", 24, 360, 40, "T"),
    _mid_x("MissionProgress", 70, 300, 20, "T"),
    _mid_x("Blurb", 120, 600, 40, "T"),
    _mid_x("NotifyText", 166, 600, 24, "T"),
    ("Effects", 16, 16, 320, 40, "LT", 0, 0),
    ("DamageMonitor", 16, 64, 240, 160, "LT", 0, 0),
    ("SkillMonitor", 16, 232, 240, 180, "LT", 0, 0),
    ("ObservedPartiesHud", 16, 64, 300, 360, "LT", 0, 0),
    ("Chat", 8, H - 288, 400, 236, "LB", 0, 0),
    ("DnStat", 8, H - 40, 32, 32, "LB", 0, 0),
    _mid_x("Bundle", H - 262, 200, 28, "B"),
    _mid_x("SkillWarmup", H - 226, 240, 20, "B"),
    _mid_x("SkillUpkeep", H - 200, 360, 24, "B"),
    _mid_x("StatHealth", H - 170, 360, 18, "B"),
    _mid_x("StatEnergy", H - 148, 360, 18, "B"),
    _mid_x("SkillBar", H - 124, SKILL_BAR[0], SKILL_BAR[1], "B"),
    ("WeaponBar", (W - SKILL_BAR[0]) // 2 - 140, H - 124, 128, SKILL_BAR[1], "B", 0, 0),
    ("Hint", W - 300, H - 250, 284, 100, "RB", 0, 0),
    ("BtnTrade", W - 136, H - 136, 120, 28, "RB", 0, 0),
    ("StartMenuBar", W - 100, H - 37, 84, 21, "RB", 0, 0),
    ("LevelProgress", 0, H - 8, W, 8, "LRB", 0, 0),
]

# The floating dialogs (by their form keys), opened in the middle.
DIALOG = (480, 400)
DIALOGS = [
    "Announcement", "Attributes", "AutoTourn", "DeckBuilder", "Dye", "FeatBoard", "Friends", "Guild",
    "HairStyle", "HelpGuide", "Inventory", "InvAccount", "InvAggregate", "InvAuxiliary", "InvEquipSet",
    "InvUpgrade", "MapWindow", "MercenaryRoster", "NPCInteract", "ObserveSelect", "PartyBattle",
    "PartyMinions", "PartySearch", "PetCommanderPlayer", "PvpItemCreate", "Quest", "Salvage", "ScoreChart",
    "SelectMission", "DlgSkillCapture", "DlgSkillPlace", "SkillTome", "TempltCodeEquip", "TempltCodeSkill",
    "TempltLoadEquip", "TempltLoadSkill", "TempltManage", "TempltSaveEquip", "TempltSaveSkill", "DlgTrade",
    "Vendor", "Vote", "DevText",
]

TRADE = (400, 440)

FORMS = [
    ("Loading", SCREEN, LOADING),
    ("GmView", SCREEN, HUD),
    ("GmView-Windowed", SCREEN, HUD),
    ("GmView-FullScreen", SCREEN, HUD),
    ("GmView-Dialog", SCREEN, [_centred(name, *DIALOG) for name in DIALOGS]),
    ("GmView-Popup", SCREEN, [
        _mid_x("TxtError", 200, 600, 32, "T"),
        _mid_x("UnlockBlurb", 240, 400, 120, "T"),
        _mid_x("DlgRedirect", 240, 400, 120, "T"),
    ]),
    ("GmView-Party", SCREEN, [("Party", W - 240, 362, 224, 240, "RT", 0, 0)]),
    ("GmView-Vendor", SCREEN, [_centred("Vendor", 520, 440)]),
    ("GmView-Vendor-Big", SCREEN, [_centred("Vendor", 720, 540)]),
    # The trade beside the inventory, the pair centred.
    ("GmView-Trade", SCREEN, [
        ("DlgTrade", W // 2 - TRADE[0] - 8, (H - TRADE[1]) // 2, TRADE[0], TRADE[1], "", 0, 0),
        ("Inventory", W // 2 + 8, (H - TRADE[1]) // 2, TRADE[0], TRADE[1], "", 0, 0),
    ]),
    # A trade offered by another player: the trade dialog alone, higher up,
    # so the world stays in sight.
    ("GmView-Trade-Prompt", SCREEN, [_mid_x("DlgTrade", 96, TRADE[0], TRADE[1], "T")]),
]

# The dye dialog: the four dye slots in a row over the warning, the
# preview beside them, Apply and Cancel at the bottom.
DYE = (464, 340)
FORMS += [("GmView-Dye", DYE, [
    ("Dye1", 16, 16, 52, 64, "LT", 0, 0),
    ("Dye2", 76, 16, 52, 64, "LT", 0, 0),
    ("Dye3", 136, 16, 52, 64, "LT", 0, 0),
    ("Dye4", 196, 16, 52, 64, "LT", 0, 0),
    ("MixWarning", 16, 96, 232, 120, "LT", 0, 0),
    ("Preview", 264, 16, 184, 260, "LT", 0, 0),
    ("Apply", 16, 296, 116, 28, "LT", 0, 0),
    ("Cancel", 140, 296, 116, 28, "LT", 0, 0),
])]

# The vendor's pages inside the vendor dialog: the merchant's buy page
# with its list on the left and the chosen item's detail on the right, the
# list's rows, the detail, and the quantity field with its spinner.
VENDOR_PAGE = (496, 360)
VENDOR_FORMS = [
    ("VnBuy", VENDOR_PAGE, [
        ("TxtHelp", 8, 8, 480, 20, "LT", 0, 0),
        ("ListItems", 8, 32, 232, 280, "LT", 0, 0),
        ("Detail", 248, 32, 240, 220, "LT", 0, 0),
        ("TxtGold", 248, 292, 100, 20, "LT", 0, 0),
        ("GoldInv", 352, 292, 136, 20, "LT", 0, 0),
        ("BtnBuy", 248, 324, 116, 28, "LT", 0, 0),
        ("BtnExit", 372, 324, 116, 28, "LT", 0, 0),
    ]),
    ("VnBuy-Item", (232, 36), [
        ("Selection", 0, 0, 232, 36, "LT", 0, 0),
        ("TxtName", 8, 8, 150, 20, "LT", 0, 0),
        ("Gold", 162, 8, 62, 20, "LT", 0, 0),
    ]),
    ("VnBuy-Item-Detail", (240, 220), [
        ("Selection", 0, 0, 240, 220, "LT", 0, 0),
        ("TxtName", 8, 4, 224, 24, "LT", 0, 0),
        ("TxtDesc", 8, 32, 224, 140, "LT", 0, 0),
        ("QuantityEdit", 8, 184, 144, 24, "LT", 0, 0),
        ("Gold", 160, 186, 72, 20, "LT", 0, 0),
    ]),
    ("VnQuantity", (144, 24), [
        ("TxtLabel", 0, 2, 60, 20, "LT", 0, 0),
        ("Edit", 62, 0, 52, 24, "LT", 0, 0),
        ("Spinner", 116, 0, 28, 24, "LT", 0, 0),
    ]),
    ("VnSpinner", (28, 24), [
        ("BtnUp", 0, 0, 28, 12, "LT", 0, 0),
        ("BtnDown", 0, 12, 28, 12, "LT", 0, 0),
    ]),
]
FORMS += VENDOR_FORMS

# The merchant's sell page: the player's inventory on the left (its list
# above the bag row), the chosen item's detail on the right; the
# inventory's entries and the detail.
VENDOR_SELL_FORMS = [
    ("VnSell", VENDOR_PAGE, [
        ("TxtHelp", 8, 8, 480, 20, "LT", 0, 0),
        ("PlayerInventory", 8, 32, 232, 320, "LT", 0, 0),
        ("ItemDetail", 248, 32, 240, 220, "LT", 0, 0),
        ("BtnSell", 248, 324, 116, 28, "LT", 0, 0),
        ("BtnExit", 372, 324, 116, 28, "LT", 0, 0),
    ]),
    ("VnPlayerInventory", (232, 320), [
        ("ListItems", 0, 0, 232, 244, "LT", 0, 0),
        ("BagSelect", 0, 248, 232, 32, "LT", 0, 0),
        ("TxtGold", 0, 292, 100, 20, "LT", 0, 0),
        ("GoldInv", 104, 292, 128, 20, "LT", 0, 0),
    ]),
    ("VnSell-Item", (232, 36), [
        ("Selection", 0, 0, 232, 36, "LT", 0, 0),
        ("TxtName", 8, 8, 110, 20, "LT", 0, 0),
        ("TxtQuantity", 120, 8, 40, 20, "LT", 0, 0),
        ("Gold", 162, 8, 62, 20, "LT", 0, 0),
    ]),
    ("VnSell-Item-Detail", (240, 220), [
        ("Selection", 0, 0, 240, 220, "LT", 0, 0),
        ("TxtName", 8, 4, 224, 24, "LT", 0, 0),
        ("TxtDesc", 8, 32, 224, 140, "LT", 0, 0),
        ("QuantityEdit", 8, 184, 144, 24, "LT", 0, 0),
        ("Gold", 160, 186, 72, 20, "LT", 0, 0),
    ]),
]
FORMS += VENDOR_SELL_FORMS

# The vendor's texts: the tab and buttons, the help and labels, the
# failures of a deal.
VENDOR_TEXTS = {
    964: "Buy",
    965: "Choose an item and how many, then buy.",
    967: "Close",
    1043: "Your gold",
    1044: "Quantity",
    1055: "You cannot afford that.",
    1084: "The deal could not be made.",
    # A common item's name as the vendor's lists show it (in its rarity's
    # wrapper).
    2365: "%str1%",
}

# The guild clerk's pages: the guild hall services with the chosen one's
# detail, the faction donation with its name confirmation, and the tabard
# editor (the large dialog) with its three pickers; their texts.
GUILD_PAGE_BIG = (696, 460)
GUILD_FORMS = [
    ("VnGuildAddService", VENDOR_PAGE, [
        ("TxtHelp", 8, 8, 480, 20, "LT", 0, 0),
        ("ListServices", 8, 32, 232, 280, "LT", 0, 0),
        ("Detail", 248, 32, 240, 180, "LT", 0, 0),
        ("BtnBuy", 248, 324, 116, 28, "LT", 0, 0),
        ("BtnExit", 372, 324, 116, 28, "LT", 0, 0),
    ]),
    ("VnGuildService", (232, 36), [
        ("Selection", 0, 0, 232, 36, "LT", 0, 0),
        ("TxtName", 8, 8, 150, 20, "LT", 0, 0),
        ("TxtOwned", 162, 8, 62, 20, "LT", 0, 0),
        ("Gold", 162, 8, 62, 20, "LT", 0, 0),
    ]),
    ("VnGuildService-Detail", (240, 180), [
        ("TxtName", 8, 4, 150, 24, "LT", 0, 0),
        ("TxtOwned", 160, 4, 72, 24, "LT", 0, 0),
        ("Gold", 160, 4, 72, 24, "LT", 0, 0),
        ("TxtDesc", 8, 32, 224, 140, "LT", 0, 0),
    ]),
    ("VnGuildAdjustFaction", VENDOR_PAGE, [
        ("TxtHeading", 8, 8, 480, 24, "LT", 0, 0),
        ("TxtStatus", 8, 36, 480, 100, "LT", 0, 0),
        ("Confirm", 8, 144, 480, 168, "LT", 0, 0),
        ("BtnDonate", 248, 324, 116, 28, "LT", 0, 0),
        ("BtnExit", 372, 324, 116, 28, "LT", 0, 0),
    ]),
    ("VnGuildFactionConfirm", (480, 168), [
        ("TxtHeading", 8, 8, 464, 24, "LT", 0, 0),
        ("TxtConfirm", 8, 36, 464, 80, "LT", 0, 0),
        ("EditName", 8, 124, 120, 24, "LT", 0, 0),
    ]),
    ("VnGuildTabard-Empty", GUILD_PAGE_BIG, [
        ("TxtHelp", 8, 8, 680, 40, "LT", 0, 0),
        ("BtnCancel", 572, 424, 116, 28, "LT", 0, 0),
    ]),
    ("VnGuildTabard-Full", GUILD_PAGE_BIG, [
        ("TxtHelp", 8, 8, 680, 24, "LT", 0, 0),
        ("Doll", 8, 40, 240, 340, "LT", 0, 0),
        ("BtnZoom", 224, 40, 21, 21, "LT", 0, 0),
        ("ColorPicker", 256, 40, 432, 120, "LT", 0, 0),
        ("EmblemPicker", 256, 168, 432, 148, "LT", 0, 0),
        ("PatternPicker", 256, 324, 432, 56, "LT", 0, 0),
        ("Gold", 8, 392, 160, 24, "LT", 0, 0),
        ("BtnAccept", 324, 424, 116, 28, "LT", 0, 0),
        ("BtnRandom", 448, 424, 116, 28, "LT", 0, 0),
        ("BtnCancel", 572, 424, 116, 28, "LT", 0, 0),
    ]),
    ("VnGuildTabardColor", (432, 120), [
        ("BtnBackground", 0, 0, 140, 24, "LT", 0, 0),
        ("BtnEmblem", 146, 0, 140, 24, "LT", 0, 0),
        ("BtnPattern", 292, 0, 140, 24, "LT", 0, 0),
        ("ColorPick", 0, 32, 432, 48, "LT", 0, 0),
        ("Brightness", 0, 88, 432, 24, "LT", 0, 0),
    ]),
    ("VnGuildTabardEmblem", (432, 148), [
        ("Emblems", 0, 0, 432, 148, "LT", 0, 0),
    ]),
    ("VnGuldTabardPattern", (432, 56), [
        ("TxtPattern", 0, 0, 432, 20, "LT", 0, 0),
        ("BtnLeftLarge", 120, 28, 21, 21, "LT", 0, 0),
        ("BtnLeft", 150, 28, 21, 21, "LT", 0, 0),
        ("BtnRight", 260, 28, 21, 21, "LT", 0, 0),
        ("BtnRightLarge", 290, 28, 21, 21, "LT", 0, 0),
    ]),
]
FORMS += GUILD_FORMS

GUILD_TEXTS = {
    980: "Guild Services",
    981: "Owned",
    982: "Purchase",
    983: "%str1% needs %str2% more gold.",
    984: "Your guild already has %str1%.",
    985: "Choose a service for your guild hall.",
    1008: "Faction",
    1009: "Your character's name",
    # The faction donation's heading and the player's standing, by faction.
    1011: "Your guild may receive %num3% of your %num2% points.",
    1012: "Donate %num1% points of the Tide to your guild.",
    1013: "You lean to the Ember; the Tide will not take your points.",
    1014: "You have %num2% points of the Tide; donations start at %num3%.",
    1015: "%str2% does not stand with the Tide.",
    1016: "You have %num2% points of the Tide, nearly enough to donate.",
    1017: "Only a guild member can donate points.",
    1019: "I, %str1%, give these points of the Ember to %str2%.",
    1020: "I, %str1%, give these points of the Tide to %str2%.",
    1021: "Confirm the donation to the Tide",
    1010: "Donate",
    1023: "Register Guild",
    1027: "Design your guild's tabard.",
    1028: "Design",
    1029: "Emblem",
    1030: "Background",
    1031: "Design colour",
    1036: "Guild Tabard",
    1037: "Only a guild can wear a tabard.",
    1834: "Your guild now has %str1%.",
    # The hall services the clerk offers.
    986: "Hall Merchant",
    987: "A merchant keeps shop in your guild hall.",
    988: "Hall Storehouse",
    989: "Your members keep their goods in the hall.",
    996: "Hall Smith",
    997: "A smith forges for your members.",
    1002: "Hall Lantern Keeper",
    1003: "The hall's lanterns burn through the night.",
    34: "Random",
    # 35, the pages' confirming button, is the district dialog's "OK".
}

# The loading screen's empty line (while it has no map name or file count
# to show; loadingart.TEXTS holds its status lines), and the game view's
# windows' titles (what the interface calls each part of the screen when it
# names it).
TEXTS = {
    1: "",
    731: "Conversation",
    732: "Conversation Choices",
    733: "Announcements",
    734: "Carried Bundle",
    735: "Compass",
    736: "District",
    737: "Effects",
    738: "Energy",
    739: "Experience",
    740: "Health",
    741: "Hints",
    742: "Mission Progress",
    743: "Observer Controls",
    744: "Observed Parties",
    745: "Skill Bar",
    746: "Skill Monitor",
    747: "Skill Warm-up",
    748: "Maintained Skills",
    749: "Menu",
    750: "Target",
    752: "Weapon Sets",
    845: "Chat",
    39368: "Trade",
    51742: "Damage Monitor",
    51771: "Notices",
    57883: "Network Status",
    59866: "Mission Status",
    78872: "Clock",
}

# The start menu: its items' titles (item 3 asks the root whether to leave,
# item 12 opens the options), and the titles of the windows it opens.
START_MENU_TEXTS = {
    842: "Game Menu",
    843: "All Bags",
    844: "Attributes",
    35893: "Skill Deck",
    78943: "Skill Deck",
    846: "Leave",
    847: "Friends",
    848: "Guild",
    69098: "Help",
    849: "Inventory",
    # The split and gold dialogs, and amounts of gold.
    4: "%num1%",
    806: "Take",
    807: "How many will you take?",
    962: "Max (%num1%)",
    32942: "Move",
    32945: "How many will you move?",
    808: "Drop",
    809: "How much gold?",
    963: "Max (%str1%)",
    765: "Gold",
    766: "Platinum",
    2498: "%num1% gold",
    2499: "%num1% platinum",
    2500: "%num1% platinum %num2% gold",
    2501: "%num1%.%num2% platinum",
    850: "World Map",
    851: "Region Map",
    852: "Watch a Match",
    853: "Stop Watching",
    854: "Options",
    855: "Party",
    47732: "Party Search",
    856: "Quest Log",
    1151: "Scores",
    706: "Character Attributes",
    1343: "Friends",
    1344: "Guild",
    69097: "Help",
    827: "Matches",
    52266: "Party Search",
    1116: "Quest Log",
}
assert not set(START_MENU_TEXTS) & set(TEXTS)
TEXTS.update(START_MENU_TEXTS)
assert not set(VENDOR_TEXTS) & set(TEXTS)
TEXTS.update(VENDOR_TEXTS)
assert not set(GUILD_TEXTS) & set(TEXTS)
TEXTS.update(GUILD_TEXTS)

# The sell page's: its tab and button, help, the inventory's sections and
# the question before selling a worn, dyed or customized item.
VENDOR_SELL_TEXTS = {
    1041: "%str1% (nothing to show)",
    1042: "Equipped",
    1045: "Sell",
    1046: "Choose one of your items and how many, then sell.",
    36303: "Sell %str1%?",
}
assert not set(VENDOR_SELL_TEXTS) & set(TEXTS)
TEXTS.update(VENDOR_SELL_TEXTS)

# The district selector's texts: an item is its region and language, then
# "any district" or its number; the confirmation before a travel, the
# selection dialog's item and buttons, and the names of the district
# languages the harbour offers (English, German).
DISTRICT_TEXTS = {
    35: "OK",
    687: "Travel",
    1144: "Travel to the district you chose?",
    2563: "English",
    2565: "German",
    68155: "any district",
    68157: "district %num1%",
    68159: "%str1%, %str2%",
    68160: "%str1% (%str2%)",
    68161: "Harbour Coast",
    68162: "Northern Isles",
    68163: "Eastern Marches",
    68164: "International",
    68165: "Other districts...",
}
assert not set(DISTRICT_TEXTS) & set(TEXTS), sorted(set(DISTRICT_TEXTS) & set(TEXTS))
TEXTS.update(DISTRICT_TEXTS)

# The account storage window: its title, the gold buttons and their amount
# dialogs, and the caption of a lone page.
STORAGE_TEXTS = {
    795: "Storage",
    796: "Deposit",
    797: "Deposit",
    798: "How much gold will you deposit?",
    799: "Withdraw",
    800: "Withdraw",
    801: "How much gold will you withdraw?",
    18434: "Storage Page",
}
assert not set(STORAGE_TEXTS) & set(TEXTS)
TEXTS.update(STORAGE_TEXTS)

# The deck builder: its titles, the profession row, the attribute points,
# the skills panel's notes and the description of each bar slot.
DECK_BUILDER_TEXTS = {
    35886: "Skills",
    78942: "Skills",
    51772: "%str1% of %str2%",
    44160: "Skills of %str1%",
    44161: "Professions:",
    44162: "%str1%/%str2%",
    43669: "Skills can be changed only in an outpost.",
    78941: "Skills can be changed only in an outpost.",
    43670: "No skills to choose from.",
    57737: "Attribute points: %num1% of %num2%",
    58888: "(empty slot)",
    78940: "(empty slot)",
    58889: "%str1%<br>%str2%",
    82871: "Your skills come from a sealed deck.",
    # The character client keeps each character's name in this string.
    2729: "%str1%",
}
assert not set(DECK_BUILDER_TEXTS) & set(TEXTS)
TEXTS.update(DECK_BUILDER_TEXTS)

# A skill's description (its type, body and attribute line), the names of
# the types the world's skills have, and a skill list's group header with
# its count.
SKILL_TEXTS = {
    876: "%str1%. %str2% %str3%",
    878: "(%str1%)",
    938: "Rite",
    950: "Ward",
    956: "Chant",
    59833: "%str1% (%num1%)",
}
assert not set(SKILL_TEXTS) & set(TEXTS)
TEXTS.update(SKILL_TEXTS)

# The quest log: its captions, abandon button and question, the names of
# its entries and groups (a quest's group text, or the current map's name,
# nested as the first text), the location line of a quest's details.
QUEST_TEXTS = {
    1117: "Abandon",
    1118: "Abandon Quest",
    1119: "Quests are abandoned in an outpost.",
    1120: "Quests",
    1121: "%str1% (marked)",
    1122: "Mission Objectives",
    1123: "Here: %str1%",
    1124: "Main Quests",
    1125: "Quests of %str1%",
    1126: "From %str1%",
    1127: "From %str1% in %str2%",
    1128: "Details",
    71288: "Group: %str1%",
    73947: "This quest stays with you.",
}
assert not set(QUEST_TEXTS) & set(TEXTS)
TEXTS.update(QUEST_TEXTS)

# The start menu's art: the popup's background, the bar, the icons.
ART = [
    (143778, "ui-start-menu-popup", 128, 128),
    (143780, "ui-start-menu-bar", 128, 64),
    (143781, "ui-start-menu-icons", 256, 256),
]
