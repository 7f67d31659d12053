#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>

#include "PluginBase/ComputeCache/Hasher.h"
#include "PluginBase/MakeUnique.h"

namespace tq {

// A computed object kept by the cache.
class CacheableBase {
public:
    virtual ~CacheableBase() = default;
    // Approximate memory of the object in bytes (for display; the cache does not use it).
    virtual uint64_t GetApproxSize() const = 0;
    // Whether what the object was computed from has changed since: the cache then computes it
    // again on the next checkout, and answers that it holds no value for its key.
    virtual bool IsStale() const { return false; }
};

// The inputs from which one cacheable class computes an object.
class CacheableOptionsBase {
public:
    virtual ~CacheableOptionsBase() = default;
};

// Knows one cacheable class: its name, how to compute an object and how to key the options.
class CacheableCreatorBase {
public:
    virtual ~CacheableCreatorBase() = default;
    virtual std::string GetClassName() const = 0;
    virtual UniquePtr<CacheableBase> Create(const CacheableOptionsBase& options) const = 0;
    virtual ComputeKey GenerateKey(const HasherBase& hasher, const CacheableOptionsBase& options) const = 0;
};

// The creator of a class T that provides T::Options, a static T::GetClassName(), a static
// T::GenerateKey(hasher, options) and a constructor from its options.
template <typename T>
class CacheableCreator final : public CacheableCreatorBase {
public:
    std::string GetClassName() const override { return T::GetClassName(); }

    UniquePtr<CacheableBase> Create(const CacheableOptionsBase& options) const override {
        return MakeUnique<T>(dynamic_cast<const typename T::Options&>(options));
    }

    ComputeKey GenerateKey(const HasherBase& hasher, const CacheableOptionsBase& options) const override {
        return T::GenerateKey(hasher, dynamic_cast<const typename T::Options&>(options));
    }
};

class ComputeCacheBase;

// An object checked out of the cache. Move-only; destroying it checks the object back in.
class ComputeCacheResultBase {
public:
    ComputeCacheResultBase(ComputeCacheBase* cache, CacheableBase* object)
        : mCache(cache), mObject(object), mToken(object) {}
    ComputeCacheResultBase(ComputeCacheResultBase&& other) noexcept
        : mCache(other.mCache), mObject(other.mObject), mToken(std::exchange(other.mToken, nullptr)) {}
    ComputeCacheResultBase& operator=(ComputeCacheResultBase&& other) noexcept;
    ComputeCacheResultBase(const ComputeCacheResultBase&) = delete;
    ComputeCacheResultBase& operator=(const ComputeCacheResultBase&) = delete;
    virtual ~ComputeCacheResultBase();

    CacheableBase* GetObject() const { return mObject; }

private:
    void CheckinIfHeld() noexcept;

    ComputeCacheBase* mCache = nullptr;
    CacheableBase* mObject = nullptr;
    void* mToken = nullptr;
};

// A checked-out object of class T.
template <typename T>
class ComputeCacheResult final : public ComputeCacheResultBase {
public:
    // Fails with std::bad_cast when the object is not a T.
    explicit ComputeCacheResult(ComputeCacheResultBase&& base)
        : ComputeCacheResultBase(std::move(base)), mTypedObject(&dynamic_cast<T&>(*GetObject())) {}

    T& operator*() const { return *mTypedObject; }
    T* operator->() const { return mTypedObject; }
    T* Get() const { return mTypedObject; }

private:
    T* mTypedObject;
};

// In-memory cache of computed objects by class name and MD5 key of their options. Objects stay
// until the cache is destroyed (a stale one is replaced, and kept until then); computations run
// without holding any lock.
class ComputeCacheBase {
public:
    virtual ~ComputeCacheBase() = default;

    virtual void RegisterCacheable(UniquePtr<CacheableCreatorBase> creator) = 0;
    virtual ComputeCacheResultBase DoComputeIfNeededAndCheckout(const std::string& className,
                                                                const CacheableOptionsBase& options) = 0;
    virtual bool DoHasValue(const std::string& className, const CacheableOptionsBase& options) = 0;
    virtual void Checkin(ComputeCacheResultBase& result, void* token) = 0;

    template <typename T>
    ComputeCacheResult<T> ComputeIfNeededAndCheckout(const typename T::Options& options) {
        return ComputeCacheResult<T>(DoComputeIfNeededAndCheckout(T::GetClassName(), options));
    }

    static UniquePtr<ComputeCacheBase> Make();
};

}  // namespace tq
