// ColorF: the one colour type of the program.
// Straight (not premultiplied) float32 RGBA, nominally 0..1. Style colours are
// byte values divided by 255 in float32; an alpha above 1 paints as 1 and an
// alpha of 0 or less paints nothing.
#pragma once

struct ColorF {
    float r, g, b, a;
};
