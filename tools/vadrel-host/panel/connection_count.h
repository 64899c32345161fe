// How many connections are open, and which of them may be closed to make
// room. The listener takes no more than its limit at once; when every place
// is taken, a new connection gets the place of one that holds it for
// nothing, so that a local process that opens connections and sends nothing
// (or sends slowly, or reads slowly) cannot keep a page out:
//   - first the oldest guest: a connection that has not yet shown the token,
//     whatever it is doing (waiting for a request, reading one, answering
//     one with the page's files, lingering after a refusal);
//   - then the member (a connection that showed the token) that has waited
//     longest for its next request.
// A member at work (answering, waiting for the next slip, pushing a page's
// events) is never closed for room. Each connection holds its slot for as
// long as it lives. Used on the I/O thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vadrel::console {

class ConnectionSlot;

class ConnectionTable : public std::enable_shared_from_this<ConnectionTable> {
public:
    explicit ConnectionTable(size_t limit) : limit_(limit) {}

    size_t Open() const { return open_.size(); }
    size_t Limit() const { return limit_; }
    // Whether a new connection may be taken: there is a free place, or one
    // was freed by closing a connection that holds it for nothing.
    bool MakeRoom();
    // A place for a connection just taken (after MakeRoom), as a guest.
    ConnectionSlot Take();

private:
    friend class ConnectionSlot;
    struct Place {
        bool member = false;
        bool idle = true;
        uint64_t turn = 0;  // its key among the guests or the idle members
        std::function<void()> close;
    };
    void Release(uint64_t id);
    void Set(uint64_t id, bool member, bool idle);
    void Unlist(uint64_t id, const Place &place);

    size_t limit_;
    uint64_t next_ = 1;
    std::unordered_map<uint64_t, Place> open_;
    // Closed for room in this order, oldest first: guests, then idle members.
    std::map<uint64_t, uint64_t> guests_;       // turn -> id
    std::map<uint64_t, uint64_t> idleMembers_;  // turn -> id
};

class ConnectionSlot {
public:
    ConnectionSlot() = default;
    ConnectionSlot(ConnectionSlot &&other) noexcept
            : table_(std::move(other.table_)), id_(std::exchange(other.id_, 0)) {}
    ConnectionSlot &operator=(ConnectionSlot &&other) noexcept {
        Release();
        table_ = std::move(other.table_);
        id_ = std::exchange(other.id_, 0);
        return *this;
    }
    ConnectionSlot(const ConnectionSlot &) = delete;
    ConnectionSlot &operator=(const ConnectionSlot &) = delete;
    ~ConnectionSlot() { Release(); }

    // How to close the connection when its place is taken for another.
    void OnClose(std::function<void()> close) {
        if (auto *place = Find()) place->close = std::move(close);
    }
    // The token was shown on this connection: from now on it is closed for
    // room only while it waits for its next request.
    void ShowedToken() { Update(true, std::nullopt); }
    // Waiting for a request (or lingering after the last answer), or at work.
    void Idle() { Update(std::nullopt, true); }
    void Busy() { Update(std::nullopt, false); }
    // Whether the slot still holds its place (it was not closed for room).
    bool Holds() const { return Find() != nullptr; }

private:
    friend class ConnectionTable;
    ConnectionSlot(std::shared_ptr<ConnectionTable> table, uint64_t id) : table_(std::move(table)), id_(id) {}
    ConnectionTable::Place *Find() const {
        if (!table_) return nullptr;
        auto found = table_->open_.find(id_);
        return found == table_->open_.end() ? nullptr : &found->second;
    }
    void Update(std::optional<bool> member, std::optional<bool> idle) {
        if (auto *place = Find()) table_->Set(id_, member.value_or(place->member), idle.value_or(place->idle));
    }
    void Release() {
        if (table_) table_->Release(id_);
        table_.reset();
        id_ = 0;
    }
    std::shared_ptr<ConnectionTable> table_;
    uint64_t id_ = 0;
};

inline void ConnectionTable::Unlist(uint64_t, const Place &place) {
    if (!place.member) {
        guests_.erase(place.turn);
    } else if (place.idle) {
        idleMembers_.erase(place.turn);
    }
}

inline void ConnectionTable::Release(uint64_t id) {
    auto found = open_.find(id);
    if (found == open_.end()) return;
    Unlist(id, found->second);
    open_.erase(found);
}

inline void ConnectionTable::Set(uint64_t id, bool member, bool idle) {
    Place &place = open_.at(id);
    if (place.member == member && place.idle == idle) return;
    Unlist(id, place);
    // A guest keeps its turn from when it came; an idle member waits from now.
    place.member = member;
    place.idle = idle;
    if (!member) {
        guests_[place.turn] = id;
    } else if (idle) {
        place.turn = next_++;
        idleMembers_[place.turn] = id;
    }
}

inline bool ConnectionTable::MakeRoom() {
    if (open_.size() < limit_) return true;
    for (auto *list : {&guests_, &idleMembers_}) {
        if (list->empty()) continue;
        const uint64_t id = list->begin()->second;
        auto found = open_.find(id);
        std::function<void()> close = std::move(found->second.close);
        Release(id);
        // The place is free now; the connection goes when its work is cancelled.
        if (close) close();
        return true;
    }
    return false;
}

inline ConnectionSlot ConnectionTable::Take() {
    const uint64_t id = next_++;
    Place place;
    place.turn = id;
    open_.emplace(id, std::move(place));
    guests_[id] = id;
    return ConnectionSlot(shared_from_this(), id);
}

}  // namespace vadrel::console
