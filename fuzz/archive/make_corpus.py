#!/usr/bin/python3
"""Writes the seed corpus of the archive fuzz target: valid archives in both encodings, built here
byte by byte from the documented framing (so they also check the C++ writer and reader agree with
the description). Run: /usr/bin/python3 fuzz/archive/make_corpus.py"""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def u8(v): return struct.pack("<B", v)
def i16(v): return struct.pack("<h", v)
def u32(v): return struct.pack("<I", v)
def i32(v): return struct.pack("<i", v)
def i64(v): return struct.pack("<q", v)
def f32(v): return struct.pack("<f", v)
def f64(v): return struct.pack("<d", v)


def string(text):
    b = text.encode("utf-8") if isinstance(text, str) else text
    n = len(b)
    if n < 0xFF:
        return u8(n) + b
    if n < 0xFFFE:
        return b"\xff" + struct.pack("<H", n) + b
    return b"\xff\xff\xff" + u32(n) + b


def field(tag, content): return u8(tag) + u32(len(content)) + content
def block(*fields):
    content = b"".join(fields)
    return u32(len(content)) + content


def matrix(a, b, c, d, tx, ty): return b"".join(f64(v) for v in (a, b, c, d, tx, ty))


def new_object(name, index, ident, body, named=True):
    head = (u8(3) + string(name) + u32(index)) if named else (u8(1) + u32(index))
    return head + u32(ident) + u32(len(body)) + body


def ref(ident): return u8(2) + u32(ident)
NULL = u8(0)


def node_body(value, name, peer=NULL, children=(), extra=()):
    kids = u32(len(children)) + b"".join(children)
    return block(
        field(0, block()),
        field(1, i32(value)),
        field(2, string(name)),
        field(3, matrix(1, 0, 0, 1, 2.5, -3)),
        field(4, peer),
        field(5, kids),
        field(6, block(field(1, f64(0.5) + f64(1.5)), field(2, f64(0) + f64(0) + f64(10) + f64(20)))),
        *extra)


def leaf_body(values, label): return u32(len(values)) + b"".join(f64(v) for v in values) + string(label)


seeds = {
    "plain_values": u8(0) + u8(7) + i16(-2) + u32(0xDEADBEEF) + f32(1.5) + f64(3.25) + string("record")
    + b"Diamond\x00\x00\x00\x00\x00\x00\x00\x00\x00" + string("x" * 300) + i64(-1),
    "plain_long_string": u8(0) + u8(1) + i16(1) + u32(1) + f32(0) + f64(0) + string("y" * 70000)
    + bytes(16) + string("") + i64(0),
    "class_table_graph": u8(1) + u32(2) + string("FuzzNode") + string("FuzzLeaf")
    + new_object("FuzzNode", 0, 1, node_body(5, "root", peer=ref(1), children=[
        new_object("FuzzLeaf", 1, 2, leaf_body([1.0, 2.0, 3.0], "leaf"), named=False),
        new_object("FuzzNode", 0, 3, node_body(6, "child", peer=ref(1)), named=False),
        ref(2)]), named=False)
    + ref(3),
    "inline_classes": u8(2)
    + new_object("FuzzLeaf", 0, 1, leaf_body([], "empty"))
    + new_object("FuzzNode", 1, 2, node_body(-1, "n", children=[ref(1), NULL]))
    + new_object("AUnknown", 2, 3, block(field(1, b"skipped")))
    + ref(3),
    "tagged_unknown_fields": u8(3) + node_body(9, "with extras", extra=(
        field(7, block(field(0, string("future")))), field(200, b"\x01\x02\x03"))),
    "tagged_missing_fields": u8(3) + block(field(1, i32(4))),
}

os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
print("wrote", len(seeds), "seeds to", here)
