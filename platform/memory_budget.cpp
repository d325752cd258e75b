/*
 * Hands out bytes under one mutex in ticket order: a caller draws a number, sleeps until it is
 * served and its bytes fit, then wakes the others so that the next number can check.
 */
#include "platform/memory_budget.h"

#include <algorithm>

namespace smx::platform {

void MemoryBudget::reserve(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] {
    // The min keeps the subtraction from wrapping while a reservation larger than the capacity is
    // held.
    return ticket == serving_ && (capacity_ == 0 || reserved_ == 0 || bytes <= capacity_ - std::min(capacity_, reserved_));
  });
  reserved_ += bytes;
  peak_ = std::max(peak_, reserved_);
  ++serving_;
  lock.unlock();
  changed_.notify_all();
}

bool MemoryBudget::tryReserve(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nextTicket_ != serving_) return false;
  if (capacity_ != 0 && bytes > capacity_ - std::min(capacity_, reserved_)) return false;
  reserved_ += bytes;
  peak_ = std::max(peak_, reserved_);
  return true;
}

void MemoryBudget::release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reserved_ -= std::min(reserved_, bytes);
  }
  changed_.notify_all();
}

uint64_t MemoryBudget::peak() {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

}  // namespace smx::platform
