#include "core/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace vorn {

namespace {

constexpr std::uintptr_t kHugePage = 2u << 20;

std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// How far `p` is from the next huge page boundary (0 when it is on one).
std::size_t toBoundary(const char* p) {
  return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(p) & (kHugePage - 1));
}

}  // namespace

void* mapHugePages(std::size_t bytes) {
  const std::size_t size = mappedSize(bytes);
  // One huge page more than needed, to cut out a range that begins on a huge
  // page boundary: the kernel backs only such ranges with huge pages.
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(raw);
  char* begin = start + toBoundary(start);
  char* end = start + size + kHugePage;
  if (begin > start) ::munmap(start, static_cast<std::size_t>(begin - start));
  if (end > begin + size) ::munmap(begin + size, static_cast<std::size_t>(end - (begin + size)));
  // Only advice: without huge pages the range still works with small ones.
  (void)::madvise(begin, size, MADV_HUGEPAGE);
  return begin;
}

void adviseHugePages(void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  const std::size_t skip = toBoundary(p);
  if (size < skip + kHugePage) return;
  (void)::madvise(p + skip, (size - skip) & ~(kHugePage - 1), MADV_HUGEPAGE);
}

void unmapHugePages(void* p, std::size_t bytes) { ::munmap(p, mappedSize(bytes)); }

}  // namespace vorn
