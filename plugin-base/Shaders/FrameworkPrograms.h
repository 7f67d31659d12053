#pragma once

// The framework's program set: one list, in registration order, from which the library blobs,
// their registry records and the program registry all come. Each library joins the list with its
// programs (the output conversion, the read-back copies, the text drawing, the SIMD-width probe).

#include <array>

#include <mtl/ProgramList.h>

namespace tq::render {

inline constexpr std::array<mtl::ProgramLibrary, 0> kFrameworkPrograms{};

}  // namespace tq::render
