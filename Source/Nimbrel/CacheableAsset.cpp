/*
 * Loads one model file into a cache entry and decides when that entry must be reloaded. The
 * constructor stamps the file, then runs the load through LoadAsset so that failures become texts
 * instead of exceptions, and keeps the stamp only when the load failed. IsStale compares a fresh
 * stamp with that one. GenerateKey hashes the path together with the settings, so the same file
 * under other settings gets its own entry.
 */
#include "Nimbrel/CacheableAsset.h"

#include <new>
#include <system_error>

#include <fmt/format.h>

#include "Nimbrel/PLYFileReader.h"
#include "PluginBase/StringUtils.h"

FileStamp FileStamp::Of(const std::filesystem::path& path) {
    std::error_code error;
    FileStamp stamp;
    stamp.mExists = std::filesystem::exists(path, error);
    // A missing file and one whose existence cannot be checked both give the default stamp, so
    // they compare equal.
    if (!stamp.mExists || error) {
        return {};
    }
    // A size or time that cannot be read zeroes only that field; mExists stays true.
    stamp.mSize = std::filesystem::file_size(path, error);
    if (error) {
        stamp.mSize = 0;
    }
    stamp.mModified = std::filesystem::last_write_time(path, error);
    if (error) {
        stamp.mModified = {};
    }
    return stamp;
}

AssetLoad LoadAsset(const std::function<tq::UniquePtr<GaussianSplatAsset::Asset>()>& load) {
    AssetLoad result;
    try {
        result.mAsset = load();
    } catch (const PLYFileReader::LoadModelException& error) {
        result.mError = error.what();
        result.mMessage = error.mMessage;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        result.mError = error.what();
        result.mMessage = error.what();
    }
    return result;
}

std::string ModelLoadFailureMessage(const std::filesystem::path& path, std::string_view complaint) {
    return fmt::format("Failed to load model \"{}\" with error: \"{}\"", path.string(), complaint);
}

CacheableAsset::CacheableAsset(const Options& options) : mOptions(options) {
    // The stamp is taken before the load, so a file that changes while loading leaves a failed
    // entry stale at once.
    const FileStamp stamp = FileStamp::Of(mOptions.mPath);
    AssetLoad load =
        LoadAsset([this] { return GaussianSplatAssetCreator::CreateAsset(mOptions.mPath, mOptions.mSettings, true); });
    mAsset = std::move(load.mAsset);
    mError = std::move(load.mError);
    mMessage = std::move(load.mMessage);
    if (!mAsset) {
        // A good load keeps the default stamp, which IsStale never consults for it.
        mFailedStamp = stamp;
    }
}

std::string CacheableAsset::FailureMessage() const {
    return ModelLoadFailureMessage(mOptions.mPath, mMessage.empty() ? mError : mMessage);
}

uint64_t CacheableAsset::GetApproxSize() const {
    // A failed entry counts as size 0 in the cache.
    return mAsset ? GaussianSplatAsset::GetSizeInfo(*mAsset).mTotalSize : 0;
}

// A good load keeps its first contents; a failed one is retried once the file has changed.
bool CacheableAsset::IsStale() const { return !mAsset && FileStamp::Of(mOptions.mPath) != mFailedStamp; }

tq::ComputeKey CacheableAsset::GenerateKey(const tq::HasherBase& hasher, const Options& options) {
    // The path's own bytes, never a locale's reading of them; names that are not UTF-8 still key.
    const std::u32string characters = tq::UTF8ToUTF32Lenient(options.mPath.native());
    auto state = hasher.CreateState();
    // The byte count is four per character, since the characters are 32-bit units.
    state->AddBytes(characters.data(), static_cast<uint32_t>(characters.size() * sizeof(char32_t)));
    // The settings struct enters as raw bytes, so two options share a key only when the path and
    // every settings byte match.
    state->AddBytes(&options.mSettings, sizeof(options.mSettings));
    return state->Finish();
}
