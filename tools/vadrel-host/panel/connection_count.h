// How many connections are open: the listener takes no more than its limit,
// and each connection holds one slot for as long as it lives, whether it
// answers requests or pushes events. Used on the I/O thread only.
#pragma once

#include <cstddef>
#include <memory>

namespace vadrel::console {

class ConnectionSlot {
public:
    ConnectionSlot() = default;
    explicit ConnectionSlot(std::shared_ptr<size_t> count) : count_(std::move(count)) {
        if (count_) ++*count_;
    }
    ConnectionSlot(ConnectionSlot &&other) noexcept : count_(std::move(other.count_)) {}
    ConnectionSlot &operator=(ConnectionSlot &&other) noexcept {
        Release();
        count_ = std::move(other.count_);
        return *this;
    }
    ConnectionSlot(const ConnectionSlot &) = delete;
    ConnectionSlot &operator=(const ConnectionSlot &) = delete;
    ~ConnectionSlot() { Release(); }

private:
    void Release() {
        if (count_) --*count_;
        count_.reset();
    }
    std::shared_ptr<size_t> count_;
};

}  // namespace vadrel::console
