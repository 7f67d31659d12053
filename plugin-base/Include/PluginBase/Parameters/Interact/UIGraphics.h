#pragma once

// The overlay editors' drawing interface: value types, standard colours, pens, brushes and
// polygons. Coordinates reach the implementation unchanged (the host's overlay coordinates).

#include "PluginBase/MakeUnique.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace tq::ui {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    bool operator==(const Color&) const = default;
};

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Point&) const = default;
};

// The corner with the smaller coordinates and the extent from it.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const Rect&) const = default;
};

enum class StandardColor : int32_t { Background = 0, Grey50 = 1, Grey90 = 2, Grey80 = 3, Grey40 = 4, Grey70 = 5 };

// The colour of a standard colour: Background is the given background, an unknown value is
// transparent black.
Color ResolveStandardColor(StandardColor color, const Color& background);

class Brush {
public:
    explicit Brush(const Color& color) : mColor(color) {}
    virtual ~Brush() = default;
    Color mColor;
};

class Pen {
public:
    Pen(const Color& color, float width) : mColor(color), mWidth(width) {}
    virtual ~Pen() = default;
    Color mColor;
    float mWidth;
};

class Polygon {
public:
    virtual ~Polygon() = default;
    virtual void AddPoint(const glm::vec2& point) = 0;
    // Ends the outline where it began.
    virtual void Close() = 0;
};

class PolygonGeneral : public Polygon {
public:
    void AddPoint(const glm::vec2& point) override;
    // Appends a copy of the first point; nothing on an empty polygon.
    void Close() override;

    std::vector<glm::vec2> mPoints;
};

// Never deleted through the interface: the draw action keeps its implementation on the stack.
class Graphics {
public:
    virtual Color GetStandardColor(StandardColor color) const = 0;
    virtual UniquePtr<Brush> MakeBrush(const Color& color) const = 0;
    virtual UniquePtr<Pen> MakePen(const Color& color, float width) const = 0;
    virtual UniquePtr<Polygon> MakePolygon() const = 0;
    virtual void DrawLine(const Point& a, const Point& b, const Pen& pen) const = 0;
    virtual void DrawLineStrip(const std::vector<Point>& points, const Pen& pen) const = 0;
    virtual void FillRect(const Rect& rect, const Brush& brush) const = 0;
    virtual void DrawRect(const Rect& rect, const Pen& pen) const = 0;
    // Polygons made by MakePolygon only; any other throws std::bad_cast.
    virtual void FillPolygon(const Polygon& polygon, const Brush& brush) const = 0;
    virtual void DrawPolygon(const Polygon& polygon, const Pen& pen) const = 0;
    // One colour column per started unit of the width; fewer colours than that are spread
    // across the width in wider columns.
    virtual void FillGradientRect(const Rect& rect, std::span<const glm::vec4> colors) const = 0;

protected:
    ~Graphics() = default;
};

}  // namespace tq::ui
