#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace mtl {

// What an object is, for messages and for the live-object counts of the test API.
enum class ObjectKind {
    Device,
    CommandQueue,
    CommandBuffer,
    CommandEncoder,
    Buffer,
    Texture,
    SamplerState,
    Error,
    Library,
    Function,
    ComputePipelineState,
    RenderPipelineState,
    Count
};

// Base of every object of the interface. Reference counted: whoever makes or retains an object
// releases it; the last release destroys it. Every object gets a serial number that is never
// reused, so a command can tell (in test builds) whether the object it recorded still lives.
class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void retain() const noexcept;
    void release() const noexcept;
    std::uint32_t retainCount() const noexcept { return mReferences.load(std::memory_order_acquire); }

    ObjectKind kind() const noexcept { return mKind; }
    std::uint64_t serial() const noexcept { return mSerial; }

    const std::string& label() const noexcept { return mLabel; }
    void setLabel(std::string label) { mLabel = std::move(label); }

protected:
    explicit Object(ObjectKind kind);
    virtual ~Object();

    // Called when the last reference goes. Destroys the object; a command buffer that still has
    // work to do overrides it to run that work first.
    virtual void lastReferenceReleased() const noexcept;

private:
    mutable std::atomic<std::uint32_t> mReferences{1};
    ObjectKind mKind;
    std::uint64_t mSerial;
    std::string mLabel;
};

// Owning handle: holds one reference and releases it when it lets go.
template <typename T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(const Ref& other) noexcept : mObject(other.mObject) { retainObject(); }
    Ref(Ref&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    template <typename U>
        requires std::is_convertible_v<U*, T*>
    Ref(Ref<U> other) noexcept : mObject(other.detach()) {}
    ~Ref() { releaseObject(); }

    // Takes over a reference the caller already holds (a freshly made object starts with one).
    static Ref adopt(T* object) noexcept {
        Ref ref;
        ref.mObject = object;
        return ref;
    }
    // Takes a new reference to an object someone else owns.
    static Ref retain(T* object) noexcept {
        Ref ref = adopt(object);
        ref.retainObject();
        return ref;
    }

    Ref& operator=(Ref other) noexcept {
        std::swap(mObject, other.mObject);
        return *this;
    }

    T* get() const noexcept { return mObject; }
    T* operator->() const noexcept { return mObject; }
    T& operator*() const noexcept { return *mObject; }
    explicit operator bool() const noexcept { return mObject != nullptr; }

    void reset() noexcept { Ref().swapWith(*this); }
    T* detach() noexcept { return std::exchange(mObject, nullptr); }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.mObject == b.mObject; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.mObject == nullptr; }

private:
    void swapWith(Ref& other) noexcept { std::swap(mObject, other.mObject); }
    void retainObject() const noexcept {
        if (mObject) mObject->retain();
    }
    void releaseObject() noexcept {
        if (mObject) std::exchange(mObject, nullptr)->release();
    }

    T* mObject = nullptr;
};

template <typename T, typename... Args>
Ref<T> MakeRef(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace mtl
