/*
 * Keeps the process-wide list of emulated devices and makes the buffers, textures, queues and
 * samplers each device hands out. Device configurations sit in a mutex-guarded list. Its devices
 * are built on the first CopyAllDevices call, or at once when a test replaces the configurations.
 * newBuffer and newTexture return null for bad sizes, storage modes or texture shapes before
 * allocating anything. They also return null if the object or its backing memory fails to
 * allocate.
 */
#include "mtl/Device.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "exec/TexelCodecs.h"
#include "mtl/Buffer.h"
#include "mtl/CommandQueue.h"
#include "mtl/Sampler.h"
#include "mtl/Testing.h"
#include "mtl/Texture.h"

namespace mtl {

namespace {

// Configurations and the devices made from them. The devices vector is either empty or holds one
// device per configuration, and both vectors are touched only while the mutex is held.
struct DeviceList {
    std::mutex mutex;
    std::vector<DeviceConfig> configs{DefaultDeviceConfig()};
    std::vector<Ref<Device>> devices;  // made on first request
};

DeviceList& GetDeviceList() {
    static DeviceList* list = new DeviceList;  // never destroyed: devices may outlive statics
    return *list;
}

// Only 1, 2, 4 and 8 pass; any other count, including 0 and 16, is refused.
bool IsPowerOfTwoSampleCount(UInteger count) { return count == 1 || count == 2 || count == 4 || count == 8; }

// Counts the halvings of the longest side down to 1, plus one. For 16x8x1 the side runs 16, 8, 4,
// 2, 1, giving 5 levels; for a side of 5 it runs 5, 2, 1, giving 3.
UInteger MaxMipLevels(UInteger width, UInteger height, UInteger depth) {
    UInteger levels = 1;
    for (UInteger side = std::max({width, height, depth}); side > 1; side >>= 1) ++levels;
    return levels;
}

// The shape rules of the texture types: which sides, array lengths, sample counts and mip
// levels each one allows.
bool IsValidShape(const TextureDescriptor& d, UInteger maxDimension) {
    constexpr UInteger kMaxArrayLength = 2048;
    // Zero in any extent, array length or level count is refused before the type-specific rules
    // are checked.
    if (d.width < 1 || d.height < 1 || d.depth < 1 || d.arrayLength < 1 || d.mipmapLevelCount < 1) return false;
    if (d.width > maxDimension || d.height > maxDimension || d.depth > maxDimension) return false;
    if (d.arrayLength > kMaxArrayLength) return false;

    const bool multisample = d.textureType == TextureType::Type2DMultisample ||
                             d.textureType == TextureType::Type2DMultisampleArray;
    const bool array = d.textureType == TextureType::Type1DArray || d.textureType == TextureType::Type2DArray ||
                       d.textureType == TextureType::TypeCubeArray ||
                       d.textureType == TextureType::Type2DMultisampleArray;
    if (!array && d.arrayLength != 1) return false;
    // Multisample types need a sample count of 1, 2, 4 or 8 and exactly one mip level; every other
    // type needs a sample count of 1.
    if (multisample ? !IsPowerOfTwoSampleCount(d.sampleCount) || d.mipmapLevelCount != 1 : d.sampleCount != 1) {
        return false;
    }
    switch (d.textureType) {
        case TextureType::Type1D:
        case TextureType::Type1DArray:
        case TextureType::TypeTextureBuffer:
            if (d.height != 1 || d.depth != 1) return false;
            break;
        case TextureType::TypeCube:
        case TextureType::TypeCubeArray:
            if (d.width != d.height || d.depth != 1) return false;
            break;
        case TextureType::Type3D:
            break;
        case TextureType::Type2D:
        case TextureType::Type2DArray:
        case TextureType::Type2DMultisample:
        case TextureType::Type2DMultisampleArray:
            if (d.depth != 1) return false;
            break;
        default:
            return false;
    }
    if (d.textureType == TextureType::TypeTextureBuffer && d.mipmapLevelCount != 1) return false;
    // Only 3D textures let depth count toward the mip chain, so a 64x64 2D array allows 7 levels
    // whatever its array length.
    const UInteger mipDepth = d.textureType == TextureType::Type3D ? d.depth : 1;
    return d.mipmapLevelCount <= MaxMipLevels(d.width, d.height, mipDepth);
}

bool IsSupportedStorage(StorageMode mode) {
    return mode == StorageMode::Shared || mode == StorageMode::Managed || mode == StorageMode::Private;
}

}  // namespace

DeviceConfig DefaultDeviceConfig() {
    DeviceConfig config;
    config.name = "Software GPU";
    config.registryID = 0x5A0F7A3E00000001ull;
    config.families = {GPUFamily::Apple3, GPUFamily::Common1, GPUFamily::Common2, GPUFamily::Common3};
    config.featureSets = {FeatureSet::macOS_GPUFamily1_v2};
    config.unifiedMemory = UnifiedMemory::Present;
    config.lowPower = false;
    config.simdWidth = 32;
    config.maxThreadsPerThreadgroup = 1024;
    config.maxTextureDimension = 16384;
    return config;
}

Device::Device(DeviceConfig config) : Object(ObjectKind::Device), mConfig(std::move(config)) {}

bool Device::supportsFamily(GPUFamily family) const noexcept {
    return std::find(mConfig.families.begin(), mConfig.families.end(), family) != mConfig.families.end();
}

bool Device::supportsFeatureSet(FeatureSet featureSet) const noexcept {
    return std::find(mConfig.featureSets.begin(), mConfig.featureSets.end(), featureSet) !=
           mConfig.featureSets.end();
}

bool Device::respondsToHasUnifiedMemory() const noexcept {
    return mConfig.unifiedMemory != UnifiedMemory::NotResponding;
}

bool Device::hasUnifiedMemory() const noexcept { return mConfig.unifiedMemory == UnifiedMemory::Present; }

// The single per-threadgroup limit is reported in all three dimensions.
Size Device::maxThreadsPerThreadgroup() const noexcept {
    const UInteger n = mConfig.maxThreadsPerThreadgroup;
    return Size{n, n, n};
}

Ref<CommandQueue> Device::newCommandQueue() { return MakeRef<CommandQueue>(*this); }

// Returns null without allocating for a zero length, a length above the configured maximum, or a
// storage mode other than shared, managed or private.
Ref<Buffer> Device::newBuffer(UInteger length, ResourceOptions options) {
    if (length == 0 || length > mConfig.maxBufferLength || !IsSupportedStorage(StorageModeOf(options))) {
        return nullptr;
    }
    Ref<Buffer> buffer = Ref<Buffer>::adopt(new (std::nothrow) Buffer(*this, length, options));
    // The object can be made while its memory failed to allocate, so both the nothrow allocation
    // and the memory are checked before returning.
    return buffer && buffer->memory().valid() ? buffer : nullptr;
}

Ref<Texture> Device::newTexture(const TextureDescriptor& descriptor) {
    // The pixel format must have a texel codec, whose bytes per texel also size the storage; a
    // storage length of zero is refused like a bad shape.
    const exec::TexelCodec* codec = exec::FindTexelCodec(descriptor.pixelFormat);
    if (codec == nullptr || !IsSupportedStorage(descriptor.storageMode()) ||
        !IsValidShape(descriptor, maxTextureDimension()) ||
        Texture::StorageLength(descriptor, codec->bytesPerTexel) == 0) {
        return nullptr;
    }
    Ref<Texture> texture =
        Ref<Texture>::adopt(new (std::nothrow) Texture(*this, descriptor, codec->bytesPerTexel));
    return texture && texture->memory().valid() ? texture : nullptr;
}

Ref<SamplerState> Device::newSamplerState(const SamplerDescriptor& descriptor) {
    return MakeRef<SamplerState>(*this, descriptor);
}

// Builds the devices here only when their count differs from the configurations', so repeated
// calls hand out the same device objects.
std::vector<Ref<Device>> CopyAllDevices() {
    DeviceList& list = GetDeviceList();
    std::lock_guard lock(list.mutex);
    if (list.devices.size() != list.configs.size()) {
        list.devices.clear();
        for (const DeviceConfig& config : list.configs) list.devices.push_back(MakeRef<Device>(config));
    }
    return list.devices;
}

namespace test {

// Replaces the configurations and rebuilds the devices at once under the lock; the list drops its
// own references to the earlier devices.
void SetDevices(std::vector<DeviceConfig> devices) {
    DeviceList& list = GetDeviceList();
    std::lock_guard lock(list.mutex);
    list.configs = std::move(devices);
    list.devices.clear();
    for (const DeviceConfig& config : list.configs) list.devices.push_back(MakeRef<Device>(config));
}

// Restores the single default configuration.
void ResetDevices() { SetDevices({DefaultDeviceConfig()}); }

}  // namespace test

}  // namespace mtl
