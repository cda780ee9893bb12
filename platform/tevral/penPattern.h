// One element of a dash pattern: a dash (draw 1) or a gap (draw 0) of a length. The elements
// form a circular singly linked list; the last points back to the first. A single dash element
// of length -1.0 stands for "no dashing".
#pragma once

struct penPattern {
    int draw = 1;
    double length = 0.0;
    penPattern* next = nullptr;
};
