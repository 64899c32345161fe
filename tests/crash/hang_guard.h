// A guard against calls that never return: when the guarded stretch of a test
// runs far past any time it may take, the test program prints what hung and
// ends at once, so that a hang fails the suite instead of stalling it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vadrel::test {

class HangGuard {
public:
    HangGuard(std::string what, std::chrono::seconds limit)
            : what_(std::move(what)), limit_(limit), thread_([this] { Watch(); }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    void Watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        if (done_.wait_for(hold, limit_, [this] { return finished_; })) return;
        std::fprintf(stderr, "HANG: %s is still running after %lld s\n", what_.c_str(),
                     static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        std::abort();
    }

    std::string what_;
    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;  // last: it starts watching once everything above exists
};

}  // namespace vadrel::test
