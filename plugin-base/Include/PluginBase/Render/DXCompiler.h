#pragma once

namespace tq::render {

// The run-time shader compiler owned by the render object.
class DXCompiler {};

}  // namespace tq::render
