// SPDX-License-Identifier: MIT
// oneTBB's hand-offs made visible to ThreadSanitizer, for the tests' TSan
// build: the distribution's libtbb is not instrumented, so the sanitizer
// cannot see that a task handed to the pool by one thread and run by another
// was published with release and taken with acquire inside the library, and
// it would report every read of a task's captures and of the data made ready
// for it as a race.
//
// Every hand-off into the pool (spawn, enqueue, an arena's execute, a wait
// that runs a task) releases one sync object, and every function of the
// program that the library's own code calls (a task's body, a delegate, an
// observer) acquires it on entry: the caller's return address is in libtbb.
// That edge is coarser than the library's (a task is ordered after every
// hand-off before it starts, not only after its own): it can hide a race
// between work handed out by one thread and an earlier, unrelated task of
// another, but it reports no race that cannot happen. The way back is the
// library's own: a task's end counts its wait context down in the headers'
// (instrumented) code, and a wait that returns reads that count here with
// acquire, as the library does where the sanitizer cannot see it. A task
// object's block, freed on one thread and handed out again on another, is
// ordered likewise, block by block.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstring>

extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" long long __tsan_atomic64_load(const volatile long long* address, int order);
constexpr int kAcquire = 2;

namespace {

char gHandOff;
std::atomic<std::uintptr_t> gLibraryFrom{0}, gLibraryTo{0};

void FindLibrary() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libtbb.so")) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
            gLibraryFrom = info->dlpi_addr + segment.p_vaddr;
            gLibraryTo = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
          }
        }
        return 1;
      },
      nullptr);
}

// The end of the tasks a wait context counted: its count (the second word,
// after the version and traits) read with acquire.
template <typename WaitContext>
void WaitedFor(WaitContext& wait) {
  __tsan_atomic64_load(reinterpret_cast<const volatile long long*>(reinterpret_cast<char*>(&wait) + 8), kAcquire);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void __tsan_func_entry(void* caller) {
  using Entry = void (*)(void*);
  static const Entry next = Next<Entry>("__tsan_func_entry");
  const auto pc = reinterpret_cast<std::uintptr_t>(caller);
  if (gLibraryTo == 0) FindLibrary();
  if (pc >= gLibraryFrom && pc < gLibraryTo) __tsan_acquire(&gHandOff);
  next(caller);
}

// The library's entry points that hand work to another thread, with their
// own signatures (the types are only named, never used).
namespace tbb::detail {
namespace d1 {
class task;
class task_group_context;
class task_arena_base;
class delegate_base;
class wait_context;
class small_object_pool;
struct execution_data;
}  // namespace d1
namespace r1 {

#define TEXTFX_HAND_OFF(symbol, ...)                                   \
  using Type = void (*)(__VA_ARGS__);                                  \
  static const Type next = Next<Type>(symbol);                         \
  __tsan_release(&gHandOff);

void spawn(d1::task& t, d1::task_group_context& context) {
  TEXTFX_HAND_OFF("_ZN3tbb6detail2r15spawnERNS0_2d14taskERNS2_18task_group_contextE", d1::task&,
                  d1::task_group_context&)
  next(t, context);
}
void spawn(d1::task& t, d1::task_group_context& context, unsigned short slot) {
  TEXTFX_HAND_OFF("_ZN3tbb6detail2r15spawnERNS0_2d14taskERNS2_18task_group_contextEt", d1::task&,
                  d1::task_group_context&, unsigned short)
  next(t, context, slot);
}
void enqueue(d1::task& t, d1::task_arena_base* arena) {
  TEXTFX_HAND_OFF("_ZN3tbb6detail2r17enqueueERNS0_2d14taskEPNS2_15task_arena_baseE", d1::task&,
                  d1::task_arena_base*)
  next(t, arena);
}
void enqueue(d1::task& t, d1::task_group_context& context, d1::task_arena_base* arena) {
  TEXTFX_HAND_OFF("_ZN3tbb6detail2r17enqueueERNS0_2d14taskERNS2_18task_group_contextEPNS2_15task_arena_baseE",
                  d1::task&, d1::task_group_context&, d1::task_arena_base*)
  next(t, context, arena);
}
void execute(d1::task_arena_base& arena, d1::delegate_base& work) {
  TEXTFX_HAND_OFF("_ZN3tbb6detail2r17executeERNS0_2d115task_arena_baseERNS2_13delegate_baseE",
                  d1::task_arena_base&, d1::delegate_base&)
  next(arena, work);
}
void execute_and_wait(d1::task& t, d1::task_group_context& context, d1::wait_context& wait,
                      d1::task_group_context& waitContext) {
  TEXTFX_HAND_OFF(
      "_ZN3tbb6detail2r116execute_and_waitERNS0_2d14taskERNS2_18task_group_contextERNS2_12wait_contextES6_",
      d1::task&, d1::task_group_context&, d1::wait_context&, d1::task_group_context&)
  next(t, context, wait, waitContext);
  WaitedFor(wait);
}

void wait(d1::wait_context& wait, d1::task_group_context& context) {
  TEXTFX_HAND_OFF("_ZN3tbb6detail2r14waitERNS0_2d112wait_contextERNS2_18task_group_contextE", d1::wait_context&,
                  d1::task_group_context&)
  next(wait, context);
  WaitedFor(wait);
}

// The library's pool of task objects: a block freed by one thread and given
// to another was passed through the library's own lists.
using Allocate = void* (*)(d1::small_object_pool*&, std::size_t);
using AllocateIn = void* (*)(d1::small_object_pool*&, std::size_t, const d1::execution_data&);
using Deallocate = void (*)(d1::small_object_pool&, void*, std::size_t);
using DeallocateIn = void (*)(d1::small_object_pool&, void*, std::size_t, const d1::execution_data&);

void* allocate(d1::small_object_pool*& pool, std::size_t size) {
  static const Allocate next = Next<Allocate>("_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEm");
  void* block = next(pool, size);
  __tsan_acquire(block);
  return block;
}
void* allocate(d1::small_object_pool*& pool, std::size_t size, const d1::execution_data& data) {
  static const AllocateIn next =
      Next<AllocateIn>("_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEmRKNS2_14execution_dataE");
  void* block = next(pool, size, data);
  __tsan_acquire(block);
  return block;
}
void deallocate(d1::small_object_pool& pool, void* block, std::size_t size) {
  static const Deallocate next = Next<Deallocate>("_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvm");
  __tsan_release(block);
  next(pool, block, size);
}
void deallocate(d1::small_object_pool& pool, void* block, std::size_t size, const d1::execution_data& data) {
  static const DeallocateIn next =
      Next<DeallocateIn>("_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvmRKNS2_14execution_dataE");
  __tsan_release(block);
  next(pool, block, size, data);
}

#undef TEXTFX_HAND_OFF

}  // namespace r1
}  // namespace tbb::detail
