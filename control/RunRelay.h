#pragma once

// TRunRelay: a run or a batch file on a thread of its own, so that the thread
// that started it (the window's) stays free to paint and answer. The work sees
// the relay as its session view. Questions, errors, the batch text and the
// begin, total and end of each run are handed to the starting thread's view and
// waited for, so that they reach it in their order and while the work stands
// still; steps and branches only move a counter that the starting thread reads
// when it likes. No window library is involved: the starting thread is told of
// a waiting event through a callback and serves it.

#include "base/Errors.h"
#include "control/Session.h"

#include <atomic>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vantor {

// What the work throws at its next branch or step once TRunRelay::Stop is called:
// a cancelled run, so that whatever handles the error family handles it too.
class TRunStopped : public TCancelledError {
public:
    TRunStopped() : TCancelledError("The run was stopped.") {}
};

class TRunRelay final : public TSessionView {
public:
    // Progress counts replicates in units of 1/ProgressScale of a replicate.
    static constexpr int64_t ProgressScale = int64_t{1} << 16;

    // view: where the events go, on the starting thread. wake: called on the
    // work's thread when an event waits or the work has ended; it must make the
    // starting thread call Serve soon.
    TRunRelay(TSessionView& view, std::function<void()> wake);
    // Waits for the work to end; it must not be waiting for Serve then.
    ~TRunRelay() override;
    TRunRelay(const TRunRelay&) = delete;
    TRunRelay& operator=(const TRunRelay&) = delete;

    // Starts work(*this) on a thread of its own. Once only.
    void Start(std::function<void(TSessionView&)> work);

    // Starting thread: hands the waiting event, if any, to the view and lets the
    // work go on. Returns true once the work has ended.
    bool Serve();

    // Starting thread, after Serve returned true: rethrows what the work threw.
    void Finish();

    // Called on the starting thread before each event is handed over, while the
    // work waits: the one moment the starting thread may touch what the work uses.
    std::function<void()> WhileWaiting;

    // Any thread: the work throws TRunStopped at its next branch or step.
    void Stop() { StopRequested.store(true); }

    // Any thread: the replicates done in the run in progress, in units of
    // 1/ProgressScale, the current replicate's branches included; 0 at its begin.
    int64_t Progress() const { return Units.load(std::memory_order_relaxed); }

    // TSessionView, on the work's thread.
    bool AskYesNo(const std::string& question) override;
    void ShowError(const std::string& message) override;
    void ShowBatchProgress(const std::string& text) override;
    void Begin() override;
    void Total(int32_t count) override;
    void Step() override;
    void BranchesDone(size_t done, size_t branches) override;
    void End() override;

private:
    // Runs event on the starting thread and waits until it has run.
    void HandOver(const std::function<void()>& event);
    void ThrowIfStopped() const;

    TSessionView& View;
    std::function<void()> Wake;

    std::mutex Mutex;
    std::condition_variable Served;
    const std::function<void()>* Waiting = nullptr; // the event handed over, until served
    std::exception_ptr EventFailure;                // what the waiting event threw
    bool Ended = false;
    std::exception_ptr Failure; // what the work threw

    std::atomic<bool> StopRequested{false};
    std::atomic<int64_t> Units{0};
    bool InService = false; // the starting thread only
    int64_t StepsDone = 0;  // the work's thread only
    std::thread Worker;
};

} // namespace vantor
