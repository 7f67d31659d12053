#pragma once

namespace tq {

// Runs the work, then the cleanup on every way out. When the work fails, a failure of the
// cleanup gives way to the work's own failure, which is the one passed on.
template <typename Work, typename Cleanup>
void RunThenCleanup(Work&& work, Cleanup&& cleanup) {
    try {
        work();
    } catch (...) {
        try {
            cleanup();
        } catch (...) {
        }
        throw;
    }
    cleanup();
}

}  // namespace tq
