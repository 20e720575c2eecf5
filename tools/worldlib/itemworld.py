"""The models of the demo character's items (gamedata.ITEMS and the late
one): the item records the game side sends name them (the record's file id,
which the item view opens when an item lies in the world), so an item on
the ground or dropped from a bag shows a model of its own. Each is a small
plate of the item's size with the item idle sequence and the hands' attach
point (fightworld's item model); a staff is a shaft the hand holds."""

from . import fightworld, gamedata

# Base ids: BASE + item id.
BASE = 13540
# The plate's size by item type; others take DEFAULT_SIZE.
SIZE_BY_TYPE = {2: 24.0, 12: 18.0, 3: 14.0}
DEFAULT_SIZE = 10.0
# The item type of a staff.
STAFF_TYPE = 2


def items():
    """(item id, type) of every item the game side sends with a model."""
    return [(entry[0], entry[1]) for entry in gamedata.ITEMS]


def model(item):
    """The base id of ITEM's model."""
    assert item in dict(items()), item
    return BASE + item


def model_file_id(item):
    return fightworld.model_file_id(model(item))


def content():
    return [(model(item), "model-item-%d" % item,
             (lambda: fightworld.weapon_file(fightworld.STAFF)) if kind == STAFF_TYPE else
             (lambda size=SIZE_BY_TYPE.get(kind, DEFAULT_SIZE): fightworld.item_file(size)), [])
            for item, kind in items()]


def base_ids():
    return [entry[0] for entry in content()]
