/*
 * Compares render target setups and keeps graphics pipeline variants keyed by the format of the
 * first target. Equality looks at formats and load actions, and at clear values only where the
 * action is Clear. MultiformatGraphicsPipelineState copies a base description and builds one
 * pipeline per format on first request, then caches it.
 */
#include "PluginBase/Render/PipelineState.h"

#include <fmt/format.h>

#include "PluginBase/Render/Device.h"

namespace tq::render {

bool RenderTargetDescription::operator==(const RenderTargetDescription& other) const {
    if (mNumRenderTargets != other.mNumRenderTargets) {
        return false;
    }
    // Only the first mNumRenderTargets entries count, bounded by the array size; entries past that
    // may differ.
    for (int32_t i = 0; i < mNumRenderTargets && i < static_cast<int32_t>(mRenderTargets.size()); ++i) {
        const RenderTarget& a = mRenderTargets[i];
        const RenderTarget& b = other.mRenderTargets[i];
        if (a.mFormat != b.mFormat || a.mLoadAction != b.mLoadAction) {
            return false;
        }
        // Clear values matter only for Clear, so two targets that load or discard compare equal
        // even with different colors.
        if (a.mLoadAction == LoadAction::Clear) {
            for (size_t c = 0; c < a.mClearColor.size(); ++c) {
                if (!(a.mClearColor[c] == b.mClearColor[c])) {  // NaN never compares equal
                    return false;
                }
            }
        }
    }
    if (mDepth.mFormat != other.mDepth.mFormat) {
        return false;
    }
    // A depth or stencil with Unknown format is absent, so its load action and clear value are
    // ignored.
    if (mDepth.mFormat != Format::Unknown &&
        (mDepth.mLoadAction != other.mDepth.mLoadAction ||
         (mDepth.mLoadAction == LoadAction::Clear && !(mDepth.mClearValue == other.mDepth.mClearValue)))) {
        return false;
    }
    if (mStencil.mFormat != other.mStencil.mFormat) {
        return false;
    }
    return mStencil.mFormat == Format::Unknown ||
           (mStencil.mLoadAction == other.mStencil.mLoadAction &&
            (mStencil.mLoadAction != LoadAction::Clear || mStencil.mClearValue == other.mStencil.mClearValue));
}

MultiformatGraphicsPipelineState::MultiformatGraphicsPipelineState(Device& device, const std::string& name,
                                                                   const GraphicsPipelineDescription& description)
    : mDevice(device), mName(name), mDescription(description) {}

GraphicsPipelineState& MultiformatGraphicsPipelineState::CrateIfRequired(Format format) {
    const auto found = mPipelineStates.find(format);
    if (found != mPipelineStates.end()) {
        return *found->second;
    }
    GraphicsPipelineDescription description = mDescription;
    // Only target 0's format varies; the pipeline name gets the format's numeric value appended so
    // each variant is distinct.
    description.mRenderTargetDescription.mRenderTargets[0].mFormat = format;
    UniquePtr<GraphicsPipelineState> pipeline = mDevice.CreateGraphicsPipelineState(
        fmt::format("{}_{}", mName, static_cast<int>(format)), description);
    // The returned reference stays valid while this object lives, because each pipeline is owned
    // through its own pointer in the map.
    return *mPipelineStates.emplace(format, std::move(pipeline)).first->second;
}

}  // namespace tq::render
