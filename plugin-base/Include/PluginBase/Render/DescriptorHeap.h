#pragma once

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/ObjectWithName.h"

namespace tq::render {

// A block of descriptors taken from a heap; it gives them back when destroyed.
class DescriptorRange {
public:
    virtual ~DescriptorRange() = default;
};

// A descriptor budget of one thread from which ranges are taken.
class DescriptorHeap : public ObjectWithName {
public:
    using ObjectWithName::ObjectWithName;

    virtual UniquePtr<DescriptorRange> GetDescriptorRange(int count) = 0;
};

}  // namespace tq::render
