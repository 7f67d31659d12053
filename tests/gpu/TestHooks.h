#pragma once

#include <string>
#include <vector>

namespace gpu_test {

// What the test hooks saw: the heap sizes of the last render object when its effect's shaders
// were registered, and the messages the framework showed.
struct HookLog {
    std::vector<int> registeredHeapSizes;
    std::vector<std::string> messages;
};
HookLog& Hooks();

}  // namespace gpu_test
