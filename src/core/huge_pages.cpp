#include "core/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace vorn {

namespace {

constexpr std::uintptr_t kHugePage = 2u << 20;

std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* mapHugePages(std::size_t bytes) {
  const std::size_t size = mappedSize(bytes);
  // One huge page more than needed, to cut out a range that begins on a huge
  // page boundary: the kernel backs only such ranges with huge pages.
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = start + size + kHugePage;
  if (begin > start) ::munmap(raw, begin - start);
  if (end > begin + size) ::munmap(reinterpret_cast<void*>(begin + size), end - (begin + size));
  // Only advice: without huge pages the range still works with small ones.
  (void)::madvise(reinterpret_cast<void*>(begin), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(begin);
}

void unmapHugePages(void* p, std::size_t bytes) { ::munmap(p, mappedSize(bytes)); }

}  // namespace vorn
