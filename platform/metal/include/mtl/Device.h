#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mtl/Enums.h"
#include "mtl/Object.h"
#include "mtl/Types.h"

namespace mtl {

class Buffer;
struct CompileOptions;
class CommandQueue;
class ComputePipelineState;
class Error;
class Library;
class RenderPipelineState;
struct ComputePipelineDescriptor;
struct RenderPipelineDescriptor;
class SamplerDescriptor;
class SamplerState;
class Texture;
class TextureDescriptor;

// Whether a device answers hasUnifiedMemory, and what.
enum class UnifiedMemory {
    Present,
    Absent,
    NotResponding,
};

// Everything that makes one stand-in device what it is. Tests configure the device list with
// these (mtl/Testing.h); by default there is one, DefaultDeviceConfig().
struct DeviceConfig {
    std::string name;
    std::uint64_t registryID = 0;
    std::vector<GPUFamily> families;
    std::vector<FeatureSet> featureSets;
    UnifiedMemory unifiedMemory = UnifiedMemory::Present;
    bool lowPower = false;
    std::uint32_t simdWidth = 32;
    std::uint32_t maxThreadsPerThreadgroup = 1024;
    std::uint32_t maxTextureDimension = 16384;
    UInteger maxBufferLength = UInteger{1} << 32;
    // Test-only: a smaller texture limit that the device applies and also reports to the device
    // layer in place of its GPU family's, so tests can reach tiling with small images.
    std::optional<std::uint32_t> testMaxTextureDimension;
};

// "Software GPU": unified memory, Apple3 and Common1-3, feature set 10001, SIMD width 32,
// 1024 threads per threadgroup, textures up to 16384 texels a side.
DeviceConfig DefaultDeviceConfig();

// One GPU, executed on the CPU. The factory of queues and resources.
class Device final : public Object {
public:
    explicit Device(DeviceConfig config);

    const std::string& name() const noexcept { return mConfig.name; }
    std::uint64_t registryID() const noexcept { return mConfig.registryID; }
    bool supportsFamily(GPUFamily family) const noexcept;
    bool supportsFeatureSet(FeatureSet featureSet) const noexcept;

    // The selector test of the real interface: false on devices that predate hasUnifiedMemory.
    bool respondsToHasUnifiedMemory() const noexcept;
    // False on a device that does not respond to it.
    bool hasUnifiedMemory() const noexcept;
    bool isLowPower() const noexcept { return mConfig.lowPower; }

    Size maxThreadsPerThreadgroup() const noexcept;
    UInteger maxBufferLength() const noexcept { return mConfig.maxBufferLength; }

    // Limits the executor applies (the real interface has no property for them).
    std::uint32_t maxTextureDimension() const noexcept {
        return mConfig.testMaxTextureDimension.value_or(mConfig.maxTextureDimension);
    }
    // Set only by tests (DeviceConfig::testMaxTextureDimension).
    std::optional<std::uint32_t> testMaxTextureDimension() const noexcept { return mConfig.testMaxTextureDimension; }
    std::uint32_t simdWidth() const noexcept { return mConfig.simdWidth; }

    Ref<CommandQueue> newCommandQueue();
    // Zeroed memory; nil for length 0, a length above maxBufferLength, unsupported options or
    // a failed allocation.
    Ref<Buffer> newBuffer(UInteger length, ResourceOptions options);
    // Zeroed texels; nil for a side of 0 or above the maximum dimension, an unsupported
    // descriptor or a failed allocation.
    Ref<Texture> newTexture(const TextureDescriptor& descriptor);
    Ref<SamplerState> newSamplerState(const SamplerDescriptor& descriptor);

    // Programs (Library.cpp, PipelineState.cpp): nil with an error when refused.
    Ref<Library> newLibraryWithData(const void* data, UInteger length, Ref<Error>* error);
    // Programs are C++ functions compiled into the plug-in: source text cannot be compiled, so
    // this always answers nil with an error saying so.
    Ref<Library> newLibraryWithSource(std::string_view source, const CompileOptions& options, Ref<Error>* error);
    Ref<RenderPipelineState> newRenderPipelineState(const RenderPipelineDescriptor& descriptor, Ref<Error>* error);
    Ref<ComputePipelineState> newComputePipelineState(const ComputePipelineDescriptor& descriptor, Ref<Error>* error);

private:
    DeviceConfig mConfig;
};

// Every device of the machine, in the configured order (MTLCopyAllDevices). The same objects on
// every call until the test API changes the list.
std::vector<Ref<Device>> CopyAllDevices();

}  // namespace mtl
