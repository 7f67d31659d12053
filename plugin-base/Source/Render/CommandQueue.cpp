#include "PluginBase/Render/CommandQueue.h"

#include <vector>

namespace tq::render {
namespace {

// Destroys the called callbacks last first, also when a callback throws.
class CalledCallbacks {
public:
    ~CalledCallbacks() {
        while (!mCallbacks.empty()) {
            mCallbacks.pop_back();
        }
    }

    CommandList::FinishedCallback& Add(CommandList::FinishedCallback callback) {
        return mCallbacks.emplace_back(std::move(callback));
    }

private:
    std::vector<CommandList::FinishedCallback> mCallbacks;
};

}  // namespace

CommandList::~CommandList() {
    // A callback that fails while the list dies has nobody left to tell; the ones after it
    // still run.
    while (!mFinishedCallbacks.empty()) {
        try {
            ExecuteFinishedCallbacks();
        } catch (...) {
        }
    }
}

void CommandList::AddFinishedCallback(FinishedCallback callback) {
    mFinishedCallbacks.push_back(std::move(callback));
}

void CommandList::ExecuteFinishedCallbacks() {
    CalledCallbacks called;
    while (!mFinishedCallbacks.empty()) {
        auto& callback = called.Add(std::move(mFinishedCallbacks.front()));
        mFinishedCallbacks.pop_front();
        callback();
    }
}

void CommandQueue::ExecuteAndWait(CommandList& commandList) {
    Execute(commandList)->Wait();
}

}  // namespace tq::render
