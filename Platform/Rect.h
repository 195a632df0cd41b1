// Integer rectangle and point in the platform's layout: 32-bit left, top,
// right, bottom (right and bottom exclusive) and x, y.
#pragma once
#include <cstdint>

struct RECT
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct POINT
{
    int32_t x;
    int32_t y;
};
