/*
 * Holds an error's domain, integer code and description as a counted object.
 */
#include "mtl/Error.h"

namespace mtl {

Error::Error(std::string domain, Integer code, std::string description)
    : Object(ObjectKind::Error), mDomain(std::move(domain)), mCode(code), mDescription(std::move(description)) {}

}  // namespace mtl
