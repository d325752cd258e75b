// A budget of bytes that threads reserve before they take memory and give
// back when they are done with it: what keeps the decoding of large
// pictures on several workers within the memory the run may use.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace smx::platform {

class MemoryBudget {
 public:
  // capacity 0: no bound (every reservation is granted at once).
  explicit MemoryBudget(uint64_t capacity = 0) : capacity_(capacity) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Waits until `bytes` more fit the capacity and takes them. Reservations
  // are granted in the order they were asked for, so that a large one is
  // not passed by small ones for ever; one larger than the whole capacity
  // is granted when nothing else is reserved, and runs alone. A thread
  // that holds a reservation gives it back before it asks for more, so no
  // two threads wait for each other.
  void reserve(uint64_t bytes);
  // Takes `bytes` more when they fit now and nobody waits; false, and
  // nothing taken, otherwise.
  bool tryReserve(uint64_t bytes);
  void release(uint64_t bytes);

  uint64_t capacity() const { return capacity_; }
  // The most that was reserved at once so far.
  uint64_t peak();

 private:
  const uint64_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t reserved_ = 0;
  uint64_t peak_ = 0;
  uint64_t nextTicket_ = 0;  // the turn the next reservation gets
  uint64_t serving_ = 0;     // the turn whose reservation is granted next
};

// A reservation held for a scope: given back when it ends.
class Reservation {
 public:
  Reservation() = default;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation() { giveBack(); }
  // Holds `bytes` of the budget (null: nothing) from now on: what was
  // held is given back first, then the new amount waited for.
  void hold(MemoryBudget* budget, uint64_t bytes) {
    giveBack();
    if (!budget || bytes == 0) return;
    budget->reserve(bytes);
    budget_ = budget;
    bytes_ = bytes;
  }
  // Grows the reservation to `bytes` of budget without waiting: false,
  // and what was held still held, when the budget has no room now.
  bool tryGrow(MemoryBudget* budget, uint64_t bytes) {
    if (!budget || bytes <= bytes_) return true;
    if (budget_ && budget_ != budget) return false;
    if (!budget->tryReserve(bytes - bytes_)) return false;
    budget_ = budget;
    bytes_ = bytes;
    return true;
  }
  uint64_t bytes() const { return bytes_; }
  void giveBack() {
    if (budget_) budget_->release(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
  }

 private:
  MemoryBudget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

}  // namespace smx::platform
