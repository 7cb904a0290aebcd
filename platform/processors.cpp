#include "platform/processors.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace kestrel::platform {
namespace {

// A dynamically sized cpu_set_t: fixed-size sets stop at CPU_SETSIZE (1024)
// processors, and the kernel refuses a set smaller than its own.
class CpuSet {
 public:
  explicit CpuSet(int processors)
      : processors_(processors), set_(CPU_ALLOC(processors)), size_(CPU_ALLOC_SIZE(processors)) {
    if (set_ == nullptr) throw std::bad_alloc();
    CPU_ZERO_S(size_, set_);
  }
  ~CpuSet() { CPU_FREE(set_); }
  CpuSet(const CpuSet&) = delete;
  CpuSet& operator=(const CpuSet&) = delete;

  cpu_set_t* get() { return set_; }
  std::size_t size() const { return size_; }
  int processors() const { return processors_; }
  bool Has(int cpu) const { return CPU_ISSET_S(cpu, size_, set_); }
  void Add(int cpu) { CPU_SET_S(cpu, size_, set_); }

 private:
  int processors_;
  cpu_set_t* set_;
  std::size_t size_;
};

std::vector<int> OnlineProcessors() {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 1) online = 1;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < online; ++cpu) cpus.push_back(cpu);
  return cpus;
}

// What the threads share. Held by shared_ptr so a thread that outlives a
// timed-out wait still writes into live memory.
struct ProbeState {
  explicit ProbeState(uint32_t count, std::function<uint32_t(uint32_t)> fn)
      : probe(std::move(fn)), slots(count), released(count, false), started(count, false), done(count, false) {}
  std::function<uint32_t(uint32_t)> probe;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint32_t> slots;
  std::vector<bool> released;  // pinned and allowed to run
  std::vector<bool> started;   // running its probe
  std::vector<bool> done;
  uint32_t finished = 0;
  bool abandoned = false;
};

void ProbeThread(std::shared_ptr<ProbeState> state, uint32_t slot) {
  {
    // Wait "suspended" until the thread has been pinned.
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->released[slot] || state->abandoned; });
    // Once the caller has given up, the probe and what it refers to may be
    // gone: a thread that has not started it never will.
    if (state->abandoned) return;
    state->started[slot] = true;
  }
  const uint32_t value = state->probe(slot);
  std::lock_guard lock(state->mutex);
  state->slots[slot] = value;
  state->done[slot] = true;
  ++state->finished;
  state->changed.notify_all();
}

// After a failure: threads that started their probe are joined, so the
// probe is never used after the caller has returned; the others (perhaps
// not even scheduled yet, on a busy processor) are detached and end
// without touching it.
void Release(std::vector<std::thread>& threads, ProbeState& state) {
  std::vector<bool> started;
  {
    std::lock_guard lock(state.mutex);
    state.abandoned = true;
    started = state.started;
  }
  state.changed.notify_all();
  for (std::size_t i = 0; i < threads.size(); ++i) {
    if (!threads[i].joinable()) continue;
    if (started[i]) {
      threads[i].join();
    } else {
      threads[i].detach();
    }
  }
}

}  // namespace

std::vector<int> AllowedProcessors() {
  for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
    CpuSet set(processors);
    if (sched_getaffinity(0, set.size(), set.get()) == 0) {
      std::vector<int> cpus;
      for (int cpu = 0; cpu < processors; ++cpu) {
        if (set.Has(cpu)) cpus.push_back(cpu);
      }
      if (!cpus.empty()) return cpus;
      break;
    }
    if (errno != EINVAL) break;  // EINVAL: the kernel's set is larger than ours
  }
  return OnlineProcessors();
}

uint32_t ProcessorCount() { return static_cast<uint32_t>(AllowedProcessors().size()); }

std::vector<uint32_t> RunPinnedProbes(uint32_t count, std::function<uint32_t(uint32_t slot)> probe,
                                      std::chrono::milliseconds timeout) {
  const std::vector<int> cpus = AllowedProcessors();
  auto state = std::make_shared<ProbeState>(count, std::move(probe));
  std::vector<std::thread> threads;
  threads.reserve(count);
  try {
    for (uint32_t i = 0; i < count; ++i) {
      if (i >= cpus.size()) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "Cannot pin processor probe thread " + std::to_string(i) + ": this process may run on only " +
                                    std::to_string(cpus.size()) + " processors");
      }
      try {
        threads.emplace_back(ProbeThread, state, i);
      } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "Cannot create processor probe thread " + std::to_string(i));
      }
      CpuSet set(cpus[i] + 1);
      set.Add(cpus[i]);
      const int rc = pthread_setaffinity_np(threads.back().native_handle(), set.size(), set.get());
      if (rc != 0) {
        throw std::system_error(rc, std::system_category(),
                                "Cannot pin processor probe thread " + std::to_string(i) + " to processor " +
                                    std::to_string(cpus[i]));
      }
      {
        std::lock_guard lock(state->mutex);
        state->released[i] = true;
      }
      state->changed.notify_all();
    }
    std::unique_lock lock(state->mutex);
    if (!state->changed.wait_for(lock, timeout, [&] { return state->finished == count; })) {
      throw std::system_error(std::make_error_code(std::errc::timed_out),
                              "Processor probe threads did not all end within " + std::to_string(timeout.count()) +
                                  " ms");
    }
  } catch (...) {
    Release(threads, *state);
    throw;
  }
  for (auto& thread : threads) thread.join();
  return state->slots;
}

}  // namespace kestrel::platform
