#include "control/RunRelay.h"

#include <utility>

namespace vantor {

TRunRelay::TRunRelay(TSessionView& view, std::function<void()> wake)
    : View(view), Wake(std::move(wake)) {}

TRunRelay::~TRunRelay() {
    if (Worker.joinable())
        Worker.join();
}

void TRunRelay::Start(std::function<void(TSessionView&)> work) {
    Worker = std::thread([this, work = std::move(work)] {
        std::exception_ptr failure;
        try {
            work(*this);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(Mutex);
            Failure = failure;
            Ended = true;
        }
        Wake();
    });
}

bool TRunRelay::Serve() {
    // An event that opens a dialog may bring Serve back before it is done.
    if (InService)
        return false;
    std::unique_lock lock(Mutex);
    if (Waiting) {
        InService = true;
        const std::function<void()>& event = *Waiting;
        // The work waits until Waiting is cleared: what it shares is ours now.
        lock.unlock();
        std::exception_ptr failure;
        try {
            if (WhileWaiting)
                WhileWaiting();
            event();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        InService = false;
        EventFailure = failure;
        Waiting = nullptr;
        Served.notify_all();
        return false;
    }
    return Ended;
}

void TRunRelay::Finish() {
    if (Worker.joinable())
        Worker.join();
    if (Failure)
        std::rethrow_exception(Failure);
}

void TRunRelay::HandOver(const std::function<void()>& event) {
    std::exception_ptr failure;
    {
        std::unique_lock lock(Mutex);
        Waiting = &event;
        lock.unlock();
        Wake();
        lock.lock();
        Served.wait(lock, [this] { return Waiting == nullptr; });
        failure = std::exchange(EventFailure, nullptr);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TRunRelay::ThrowIfStopped() const {
    if (StopRequested.load())
        throw TRunStopped();
}

bool TRunRelay::AskYesNo(const std::string& question) {
    bool answer = false;
    HandOver([&] { answer = View.AskYesNo(question); });
    return answer;
}

void TRunRelay::ShowError(const std::string& message) {
    HandOver([&] { View.ShowError(message); });
}

void TRunRelay::ShowBatchProgress(const std::string& text) {
    HandOver([&] { View.ShowBatchProgress(text); });
}

void TRunRelay::Begin() {
    StepsDone = 0;
    Units.store(0, std::memory_order_relaxed);
    HandOver([&] { View.Begin(); });
}

void TRunRelay::Total(int32_t count) {
    HandOver([&] { View.Total(count); });
}

void TRunRelay::Step() {
    ++StepsDone;
    Units.store(StepsDone * ProgressScale, std::memory_order_relaxed);
    ThrowIfStopped();
}

void TRunRelay::BranchesDone(size_t done, size_t branches) {
    const int64_t part =
        branches > 0 ? static_cast<int64_t>(done * ProgressScale / branches) : ProgressScale;
    Units.store(StepsDone * ProgressScale + part, std::memory_order_relaxed);
    ThrowIfStopped();
}

void TRunRelay::End() {
    HandOver([&] { View.End(); });
}

} // namespace vantor
