#include <mutex>
#include <unordered_map>
#include <vector>

#include "PluginBase/ComputeCache/ComputeCacheBase.h"
#include "PluginBase/Exception.h"

namespace tq {

namespace {

constexpr const char* kUnregisteredClassMessage = "Failed to compute a cache of unregistered class ";

}  // namespace

ComputeCacheResultBase& ComputeCacheResultBase::operator=(ComputeCacheResultBase&& other) noexcept {
    if (this != &other) {
        CheckinIfHeld();
        mCache = other.mCache;
        mObject = other.mObject;
        mToken = std::exchange(other.mToken, nullptr);
    }
    return *this;
}

ComputeCacheResultBase::~ComputeCacheResultBase() { CheckinIfHeld(); }

void ComputeCacheResultBase::CheckinIfHeld() noexcept {
    if (mToken != nullptr) {
        mCache->Checkin(*this, std::exchange(mToken, nullptr));
    }
}

// The cache: one entry per registered class, each with its own lock over its key map.
class ComputeCache final : public ComputeCacheBase {
public:
    ComputeCache() {
        mClasses.max_load_factor(1.0f);
    }

    void RegisterCacheable(UniquePtr<CacheableCreatorBase> creator) override {
        const std::string className = creator->GetClassName();
        auto [entry, inserted] = mClasses.try_emplace(className);
        entry->second.mCreator = std::move(creator);
    }

    ComputeCacheResultBase DoComputeIfNeededAndCheckout(const std::string& className,
                                                        const CacheableOptionsBase& options) override {
        const auto entry = mClasses.find(className);
        if (entry == mClasses.end()) {
            TQ_THROW(1, kUnregisteredClassMessage + className);
        }
        CacheClassData& classData = entry->second;
        const ComputeKey key = classData.mCreator->GenerateKey(*mHasher, options);
        if (CacheableBase* found = classData.Find(key)) {
            return ComputeCacheResultBase(this, found);
        }
        UniquePtr<CacheableBase> created = classData.mCreator->Create(options);
        return ComputeCacheResultBase(this, classData.Store(key, std::move(created)));
    }

    bool DoHasValue(const std::string& className, const CacheableOptionsBase& options) override {
        const auto entry = mClasses.find(className);
        if (entry == mClasses.end()) {
            TQ_THROW(1, kUnregisteredClassMessage + className);
        }
        CacheClassData& classData = entry->second;
        const ComputeKey key = classData.mCreator->GenerateKey(*mHasher, options);
        return classData.Find(key) != nullptr;
    }

    // Entries are neither counted nor evicted: handing one back changes nothing.
    void Checkin(ComputeCacheResultBase&, void*) override {}

private:
    struct CacheClassData {
        CacheClassData() { mObjects.max_load_factor(1.0f); }

        // The object under the key; a stale one counts as missing.
        CacheableBase* Find(const ComputeKey& key) {
            std::lock_guard lock(mMutex);
            const auto found = mObjects.find(key);
            if (found == mObjects.end() || found->second->IsStale()) {
                return nullptr;
            }
            return found->second.get();
        }

        // Stores the object under the key. An object stored under the same key before (by
        // another thread meanwhile, or a stale one) stays owned here, since results checked out
        // earlier may still refer to it.
        CacheableBase* Store(const ComputeKey& key, UniquePtr<CacheableBase> object) {
            std::lock_guard lock(mMutex);
            CacheableBase* stored = object.get();
            UniquePtr<CacheableBase>& slot = mObjects[key];
            if (slot) {
                mDisplaced.push_back(std::move(slot));
            }
            slot = std::move(object);
            return stored;
        }

        std::mutex mMutex;
        UniquePtr<CacheableCreatorBase> mCreator;
        std::unordered_map<ComputeKey, UniquePtr<CacheableBase>, ComputeKeyHash> mObjects;
        std::vector<UniquePtr<CacheableBase>> mDisplaced;
    };

    std::unordered_map<std::string, CacheClassData> mClasses;
    UniquePtr<HasherBase> mHasher = HasherBase::Make();
};

UniquePtr<ComputeCacheBase> ComputeCacheBase::Make() { return MakeUnique<ComputeCache>(); }

}  // namespace tq
