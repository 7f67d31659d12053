#pragma once

#include <cstdint>

namespace tq {

// An effect's answer to the region-of-definition action: the source clip's region, the whole
// plane, or a rectangle.
struct RegionOfDefinition {
    enum Kind : int32_t { SourceClip = 0, Infinite = 1, Rect = 2 };

    // A pixel rectangle: first column and row, width and height.
    struct Rectangle {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };

    int32_t mKind = SourceClip;
    Rectangle mRect;
};

}  // namespace tq
