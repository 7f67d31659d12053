#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "Nimbrel/GaussianSplatAsset.h"
#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "PluginBase/ComputeCache/ComputeCacheBase.h"

// What a file looked like on disk: whether it existed, its size and its modification time.
struct FileStamp {
    bool mExists = false;
    uintmax_t mSize = 0;
    std::filesystem::file_time_type mModified{};

    bool operator==(const FileStamp&) const = default;

    // Never fails: a file that cannot be queried does not exist.
    static FileStamp Of(const std::filesystem::path& path);
};

// The outcome of loading one model file: the asset, or the failure's texts.
struct AssetLoad {
    tq::UniquePtr<GaussianSplatAsset::Asset> mAsset;
    std::string mError;    // the exception's full text
    std::string mMessage;  // its plain text for the user
};

// Runs the load and keeps any failure of it as the outcome, except running out of memory,
// which passes on (and so nothing is cached).
AssetLoad LoadAsset(const std::function<tq::UniquePtr<GaussianSplatAsset::Asset>()>& load);

// The Error shown when a model file cannot be loaded: the path and the reader's plain complaint.
std::string ModelLoadFailureMessage(const std::filesystem::path& path, std::string_view complaint);

// One model file loaded with one set of asset settings: the value of the effect's model cache.
// A failed load is kept too, so that an unchanged bad file is not read again; it goes stale
// once the file changes on disk.
class CacheableAsset final : public tq::CacheableBase {
public:
    struct Options final : tq::CacheableOptionsBase {
        std::filesystem::path mPath;
        GaussianSplatAssetCreator::Settings mSettings;
    };

    explicit CacheableAsset(const Options& options);

    uint64_t GetApproxSize() const override;
    bool IsStale() const override;

    static std::string GetClassName() { return "adobe.ae.effect.Tolvary.Nimbrel.modelcache_v_1"; }
    // MD5 of the path's characters as 32-bit units, then of the 20 settings bytes.
    static tq::ComputeKey GenerateKey(const tq::HasherBase& hasher, const Options& options);

    // The Error of this failed load, with its plain message (the full text when it has none).
    std::string FailureMessage() const;
    // True for the first caller only, so that a failed load is reported once, by whichever
    // render finds it first.
    bool ClaimFailureReport() { return !mFailureReported.exchange(true); }

    Options mOptions;
    tq::UniquePtr<GaussianSplatAsset::Asset> mAsset;
    std::string mError;
    std::string mMessage;

private:
    FileStamp mFailedStamp;  // the file as it was when a failed load began
    std::atomic<bool> mFailureReported{false};
};
