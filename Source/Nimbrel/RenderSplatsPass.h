#pragma once

#include "Nimbrel/GraphicsPass.h"
#include "PluginBase/RenderRecords.h"
#include "RenderHelper/Buffer.h"

// Draws one screen-aligned quad per splat, in the order of the sorted index buffer, from the
// view records, each behind what the target already holds. The target is cleared first.
class RenderSplatsPass {
public:
    explicit RenderSplatsPass(tq::render::Device& device);

    // Draws `count` splats: instance i draws the splat order[i]. The viewport is the drawing's
    // output size, the scissor the whole target. Fails when "CommonCpp" is missing.
    void Render(tq::render::CommandList& list, Buffer& order, Buffer& viewData, Buffer& indexBuffer, int count,
                const tq::DrawInfo& drawInfo, tq::render::Texture& target);

private:
    GraphicsPass mPass;
};

// The splat pass's line-list variant: every vertex sits at (0, 0, 0, 0), so it draws nothing.
// Nothing renders with it.
class RenderSplatsBoxesPass {
public:
    explicit RenderSplatsBoxesPass(tq::render::Device& device);

    void Render(tq::render::CommandList& list, Buffer& order, Buffer& viewData, int count,
                const tq::DrawInfo& drawInfo, tq::render::Texture& target);

private:
    GraphicsPass mPass;
};
