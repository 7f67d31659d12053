/*
 * Plain value types for the interface's integer aliases, 3-D origins, sizes, regions, byte ranges
 * and viewports; every field starts at zero except the viewport's far depth, which starts at 1.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace mtl {

using UInteger = std::uint64_t;
using Integer = std::int64_t;

struct Origin {
    UInteger x = 0;
    UInteger y = 0;
    UInteger z = 0;
};

struct Size {
    UInteger width = 0;
    UInteger height = 0;
    UInteger depth = 0;
};

struct Region {
    Origin origin;
    Size size;
};

// A byte range: `length` bytes from `location`.
struct Range {
    UInteger location = 0;
    UInteger length = 0;
};

struct Viewport {
    double originX = 0.0;
    double originY = 0.0;
    double width = 0.0;
    double height = 0.0;
    double znear = 0.0;
    double zfar = 1.0;
};

}  // namespace mtl
