#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tq {

// Owning pointer whose deleter is a stored function: the object is destroyed as the type it
// was made as, whatever base the pointer is later converted to.
template <typename T>
using UniquePtr = std::unique_ptr<T, std::function<void(void*)>>;

template <typename T, typename... Args>
UniquePtr<T> MakeUnique(Args&&... args) {
    return UniquePtr<T>(new T(std::forward<Args>(args)...),
                        [](void* object) { delete static_cast<T*>(object); });
}

}  // namespace tq
