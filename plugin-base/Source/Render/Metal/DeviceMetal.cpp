/*
 * Wraps one Metal device and creates the renderer's objects on it. Buffers, textures, samplers and
 * command queues get Metal-backed types. Root signatures, descriptor heaps and all views use the
 * general types, so a view only records its arguments in a general descriptor range. The
 * constructor retains the device and sets the capabilities once. The frame-capture calls act only
 * when capture to the developer tools is supported.
 */
#include "PluginBase/Render/Metal/DeviceMetal.h"

#include <mtl/CaptureManager.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/General/DescriptorHeapGeneral.h"
#include "PluginBase/Render/General/RootSignatureGeneral.h"
#include "PluginBase/Render/Metal/BufferMetal.h"
#include "PluginBase/Render/Metal/CommandQueueMetal.h"
#include "PluginBase/Render/Metal/ErrorMetal.h"
#include "PluginBase/Render/Metal/RenderMetal.h"
#include "PluginBase/Render/Metal/SamplerMetal.h"
#include "PluginBase/Render/Metal/TextureMetal.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {
namespace {

bool DeviceHasUnifiedMemory(const mtl::Device& device) {
    // A device that can't answer hasUnifiedMemory is treated as having unified memory exactly when
    // isLowPower is true.
    return device.respondsToHasUnifiedMemory() ? device.hasUnifiedMemory() : device.isLowPower();
}

mtl::CaptureManager& SharedCaptureManager() {
    return mtl::CaptureManager::sharedCaptureManager();
}

bool DeveloperToolsCaptureSupported() {
    return SharedCaptureManager().supportsDestination(mtl::CaptureDestination::DeveloperTools);
}

}  // namespace

// The device is retained here and held until the destructor resets it, so it stays alive for the
// whole life of this object.
DeviceMetal::DeviceMetal(const std::string& name, RenderMetal& render, mtl::Device& device)
    : Device(name, render),
      mRenderMetal(render),
      mDevice(mtl::Ref<mtl::Device>::retain(&device)),
      mUnifiedMemory(DeviceHasUnifiedMemory(device)) {
    // When testMaxTextureDimension has a value it wins. Otherwise the limit is 16384 on
    // Apple3-family devices and 8192 on the rest.
    const int familyMaxTextureDimension = device.supportsFamily(mtl::GPUFamily::Apple3) ? 16384 : 8192;
    SetCapabilities(int(device.testMaxTextureDimension().value_or(familyMaxTextureDimension)),
                    device.supportsFeatureSet(mtl::FeatureSet::macOS_GPUFamily1_v2));
}

DeviceMetal::~DeviceMetal() {
    // The contexts hold GPU objects and may hold fonts of the FreeType library: they go first,
    // then the library, and the Metal device last.
    DestroyContextsAndFontManager();
    mDevice.reset();
}

UniquePtr<RootSignature> DeviceMetal::CreateRootSignature(const std::string& name) {
    // No Metal object is made; the root signature is the general type, built from the name alone.
    return MakeUnique<RootSignatureGeneral>(name);
}

UniquePtr<Buffer> DeviceMetal::CreateBuffer(const std::string& name, int size,
                                            ResourceHeapType heapType, BufferState state,
                                            BufferFlags flags) {
    return MakeUnique<BufferMetal>(*this, name, size, heapType, state, flags);
}

UniquePtr<Texture> DeviceMetal::CreateTexture(const std::string& name,
                                              const TextureDescription& description,
                                              ResourceHeapType heapType, TextureState state) {
    return MakeUnique<TextureMetal>(*this, name, description, heapType, state);
}

UniquePtr<Sampler> DeviceMetal::CreateSampler(const std::string& name,
                                              const SamplerDescription& description) {
    return MakeUnique<SamplerMetal>(*this, name, description);
}

UniquePtr<DescriptorHeap> DeviceMetal::CreateDescriptorHeap(const std::string& name,
                                                            DescriptorHeapType type,
                                                            int numDescriptors) {
    // The heap is the general type, so the views written into it below are stored there and not as
    // Metal objects.
    return MakeUnique<DescriptorHeapGeneral>(name, type, numDescriptors);
}

void DeviceMetal::CreateConstantBufferView(DescriptorRange& dstRange, int index, Buffer& buffer,
                                           int offset, int size) {
    // Down-casts the range to the general type and records the view at the given index. Every view
    // method below follows the same pattern.
    TQ_DOWN_CAST_GENERAL(dstRange).InitConstantBufferView(index, buffer, offset, size);
}

void DeviceMetal::CreateShaderResourceBufferView(DescriptorRange& dstRange, int index,
                                                 Buffer& buffer, int firstElement, int numElements,
                                                 int stride) {
    TQ_DOWN_CAST_GENERAL(dstRange).InitShaderResourceBufferView(index, buffer, firstElement,
                                                                numElements, stride);
}

void DeviceMetal::CreateUnorderedAccessBufferView(DescriptorRange& dstRange, int index,
                                                  Buffer& buffer, int firstElement,
                                                  int numElements, int stride) {
    TQ_DOWN_CAST_GENERAL(dstRange).InitUnorderedAccessBufferView(index, buffer, firstElement,
                                                                 numElements, stride);
}

void DeviceMetal::CreateTextureView(DescriptorRange& descriptorRange, int index,
                                    Texture& texture) {
    TQ_DOWN_CAST_GENERAL(descriptorRange).InitTextureView(index, texture);
}

void DeviceMetal::CreateUnorderedAccessTextureView(DescriptorRange& descriptorRange, int index,
                                                   Texture& texture) {
    TQ_DOWN_CAST_GENERAL(descriptorRange).InitUnorderedAccessTextureView(index, texture);
}

void DeviceMetal::CreateSamplerView(DescriptorRange& descriptorRange, int index,
                                    Sampler& sampler) {
    TQ_DOWN_CAST_GENERAL(descriptorRange).InitSamplerView(index, sampler);
}

void DeviceMetal::CreateRenderTargetView(DescriptorRange& descriptorRange, int index,
                                         Texture& texture) {
    TQ_DOWN_CAST_GENERAL(descriptorRange).InitRenderTargetView(index, texture);
}

// StartCapturing and EndCapturing check the same support, and do nothing when it is missing.
bool DeviceMetal::CapturingAvailable() {
    return DeveloperToolsCaptureSupported();
}

void DeviceMetal::StartCapturing() {
    if (!DeveloperToolsCaptureSupported()) {
        return;
    }
    mtl::CaptureDescriptor descriptor;
    descriptor.captureObject = mDevice.get();
    descriptor.destination = mtl::CaptureDestination::DeveloperTools;
    auto& manager = SharedCaptureManager();
    // Any capture already running, including one begun elsewhere, is stopped first so that the
    // capture of this device can start.
    if (manager.isCapturing()) {
        manager.stopCapture();
    }
    mtl::Ref<mtl::Error> error;
    // On failure, ErrorStringMeral turns Metal's error and the failing call's name into the
    // exception message.
    if (!manager.startCapture(descriptor, &error)) {
        TQ_THROW(1, ErrorStringMeral(
                        error.get(), "",
                        "[MTLCaptureManager.sharedCaptureManager startCaptureWithDescriptor:...]"));
    }
}

void DeviceMetal::EndCapturing() {
    // Stops whatever capture the shared manager is running, even one not started by
    // StartCapturing.
    if (DeveloperToolsCaptureSupported()) {
        SharedCaptureManager().stopCapture();
    }
}

UniquePtr<CommandQueue> DeviceMetal::CreateCommandQueue(const std::string& name) {
    return MakeUnique<CommandQueueMetal>(*this, name);
}

TQ_DEFINE_DOWN_CAST(DownCastMetal, Device, DeviceMetal)

}  // namespace tq::render
