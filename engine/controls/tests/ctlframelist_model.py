"""Frame-list ordering written from the control's rules, on random items.

Prints, per case, the keys of the items (child code = position in the
line), then the orders the list must reach:
  insert  the order after adding the items one by one with the sort handler
  sortall the order after adding them unsorted and then setting the handler
          (checked against Python's own stable sort)
  one     an item whose key changes in a sorted list, sorted alone
The handler says a belongs after b when key(a) > key(b)."""
import random
import sys


def after(keys, a, b):
    return keys[a] > keys[b]


def sort_one(order, keys, item):
    i = order.index(item)
    n = len(order)
    if i + 1 < n and after(keys, item, order[i + 1]):
        j = i + 1
        while j + 1 < n and after(keys, item, order[j + 1]):
            j += 1
        anchor = order[j]
        order.remove(item)
        order.insert(order.index(anchor) + 1, item)
    elif i > 0 and after(keys, order[i - 1], item):
        j = i - 1
        while j - 1 >= 0 and after(keys, order[j - 1], item):
            j -= 1
        anchor = order[j]
        order.remove(item)
        order.insert(order.index(anchor), item)


def insert(order, keys, new):
    order.append(new)
    first = order[0]
    if first != new and not after(keys, new, first):
        order.remove(new)
        order.insert(0, new)
        return
    last = order[-2] if len(order) > 1 else None
    if last is not None and not after(keys, last, new):
        return
    sort_one(order, keys, new)


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        n = rng.randint(0, 40)
        spread = rng.choice([2, 5, 1000])
        keys = [rng.randint(0, spread) for _ in range(n)]
        print("case", n, *keys)
        order = []
        for code in range(n):
            insert(order, keys, code)
        assert [keys[c] for c in order] == sorted(keys)
        print("insert", *order)
        print("sortall", *sorted(range(n), key=lambda c: keys[c]))
        if n:
            order = sorted(range(n), key=lambda c: keys[c])
            item = rng.randrange(n)
            keys[item] = rng.randint(0, spread)
            sort_one(order, keys, item)
            assert [keys[c] for c in order] == sorted(keys)
            print("one", item, keys[item], *order)


main()
