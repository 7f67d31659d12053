#pragma once

#include "Nimbrel/GraphicsPass.h"

// Overwrites every pixel of a target from a source texture of its size: the source's colour
// times its alpha, with alpha 1. The Z-depth output composites its intermediate target this way.
class FillBackgroundPass {
public:
    explicit FillBackgroundPass(tq::render::Device& device);

    void Render(tq::render::CommandList& list, tq::render::Texture& source, tq::render::DescriptorRange& samplerRange,
                tq::render::Texture& target);

private:
    GraphicsPass mPass;
    tq::UniquePtr<tq::render::DescriptorRange> mTextureRange;  // the source's view
};
