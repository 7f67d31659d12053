// Linked into the threaded test programs of the race detector's build only. The system's oneTBB
// is not built with ThreadSanitizer, so the detector cannot see how its pool hands work from
// thread to thread and would report every task's reads and the pool's own bookkeeping as races.
// The pool is kept to the thread that starts the work; the threads the tests start themselves
// (renders, caches, fonts, packers, the stand-in's queues on several host threads) are checked.

#include <tbb/global_control.h>

namespace {

const tbb::global_control gPoolOnCallingThread(tbb::global_control::max_allowed_parallelism, 1);

}  // namespace
