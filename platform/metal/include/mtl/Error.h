#pragma once

#include <string>

#include "mtl/Object.h"
#include "mtl/Types.h"

namespace mtl {

// The error object of a failed call or command buffer: a domain, a code and a readable text.
class Error final : public Object {
public:
    Error(std::string domain, Integer code, std::string description);

    const std::string& domain() const noexcept { return mDomain; }
    Integer code() const noexcept { return mCode; }
    const std::string& localizedDescription() const noexcept { return mDescription; }

private:
    std::string mDomain;
    Integer mCode;
    std::string mDescription;
};

inline constexpr const char* kCommandBufferErrorDomain = "MTLCommandBufferErrorDomain";
inline constexpr const char* kCaptureErrorDomain = "MTLCaptureErrorDomain";

}  // namespace mtl
