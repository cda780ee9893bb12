#!/usr/bin/python3
"""Writes the seed corpus of the editable-path fuzz target: the stored block of an editable path in
each of its three forms, built here byte by byte from the field layouts (the figure block left
empty, so every figure field keeps its default). Run: /usr/bin/python3 fuzz/edit_paths/make_corpus.py"""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def u8(v): return struct.pack("<B", v)
def u32(v): return struct.pack("<I", v)
def f64(*values): return b"".join(struct.pack("<d", v) for v in values)


def string(text):
    b = text.encode("utf-8")
    return u8(len(b)) + b


def field(tag, content): return u8(tag) + u32(len(content)) + content
def block(*fields):
    content = b"".join(fields)
    return u32(len(content)) + content


EMPTY_FIGURE = block()
CLOSED = field(1, b"")

# (type, location, handle 1, handle 2), handles relative to the location.
SQUARE = [(0, (0, 0), (0, 0), (0, 0)), (0, (2, 0), (0, 0), (0, 0)),
          (0, (2, 2), (0, 0), (0, 0)), (0, (0, 2), (0, 0), (0, 0))]
CURVY = [(3, (0, 0), (-1, -0.5), (1, 0.5)), (0, (2, 0), (0, 0), (0.25, 0.75)),
         (1, (2, 2), (0.5, -1), (-1, 0)), (2, (0.5, 3), (1, 0), (-2, 0))]


def newest(points, closed):
    body = EMPTY_FIGURE + u32(len(points))
    for t, loc, h1, h2 in points:
        body += u8(t) + f64(*loc, *h1, *h2)
    return block(field(3, body), *([CLOSED] if closed else []))


def tag2(points, closed):
    body = EMPTY_FIGURE + u32(len(points))
    for t, loc, h1, h2 in points:
        body += u8(t) + f64(*loc)
        if t != 0:
            body += f64(*h1, *h2)
    return block(field(2, body), *([CLOSED] if closed else []))


def point_object(index, ident, point, named):
    t, loc, h1, h2 = point
    body = block(field(4, block()), field(1, u8(t)), field(3, f64(*loc)), field(2, f64(*h1, *h2)))
    head = (u8(3) + string("APathPoint") + u32(index)) if named else (u8(1) + u32(index))
    return head + u32(ident) + u32(len(body)) + body


def oldest(points, closed):
    children = u32(len(points)) + b"".join(
        point_object(0, i + 1, p, i == 0) for i, p in enumerate(points))
    parent = block(field(0, EMPTY_FIGURE), field(1, children))
    return block(field(0, parent), *([CLOSED] if closed else []))


def oldest_with_stray_child(points):
    # The child list ends with an object that is not a path point (a pen): the load
    # is refused and frees every object the list read.
    stray = u8(3) + string("APen") + u32(1) + u32(len(points) + 1) + u32(4) + u32(0)
    children = u32(len(points) + 1) + b"".join(
        point_object(0, i + 1, p, i == 0) for i, p in enumerate(points)) + stray
    parent = block(field(0, EMPTY_FIGURE), field(1, children))
    return block(field(0, parent))


seeds = {
    "newest_square_closed": newest(SQUARE, True),
    "newest_curvy_open": newest(CURVY, False),
    "newest_empty": newest([], False),
    "newest_one_point_closed": newest(CURVY[:1], True),
    "tag2_curvy_closed": tag2(CURVY, True),
    "tag2_square_open": tag2(SQUARE, False),
    "oldest_curvy_closed": oldest(CURVY, True),
    "oldest_square_open": oldest(SQUARE, False),
    "oldest_stray_child": oldest_with_stray_child(SQUARE[:2]),
}

os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
print("wrote", len(seeds), "seeds to", here)
