#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace vorn {

// Large buffers are mapped on their own from this size up.
inline constexpr std::size_t kHugePagesFrom = std::size_t{256} * 1024;

// Fresh memory for a buffer of `bytes` bytes, mapped in whole 2 MiB pages
// that the kernel is asked to back with huge pages: on a virtual machine the
// first touch of each 4 KiB page can cost as much as copying a megabyte, and
// one huge page takes the place of 512 of them. Null when nothing can be
// mapped.
void* mapHugePages(std::size_t bytes);

// Asks for huge pages on the whole 2 MiB blocks inside a large buffer that
// is not yet touched (one the heap handed out), so that filling it costs a
// few page faults, not thousands. Only advice; nothing changes without them.
void adviseHugePages(void* data, std::size_t size);

// Unmaps what mapHugePages(bytes) returned.
void unmapHugePages(void* p, std::size_t bytes);

// An allocator for the large texts and lists of a log digest, which are
// sized once, filled and dropped: a block of kHugePagesFrom bytes or more is
// mapped with mapHugePages, a smaller one comes from the heap.
template <class T>
class HugePageAllocator {
 public:
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) < kHugePagesFrom) return std::allocator<T>().allocate(n);
    if (void* p = mapHugePages(n * sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugePagesFrom) return std::allocator<T>().deallocate(p, n);
    unmapHugePages(p, n * sizeof(T));
  }

  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

}  // namespace vorn
