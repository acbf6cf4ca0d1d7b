// Every buffer from a page to 128 KiB starts on a page boundary, in the hot paths and in their baselines
// alike. glibc's memcpy takes paths of very different speed (up to ten times) by where source and
// destination lie to each other, so with malloc's placement a ratio to memcpy would tell where the
// buffers happened to land rather than what the code costs.
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t page = 4096;
// Above this glibc maps a buffer of its own, page-aligned already, and aligned_alloc would map and
// unmap one on every call where malloc keeps reusing its heap.
constexpr std::size_t largest = 128 * 1024;

void* allocate(std::size_t size) noexcept
{
    if (size >= page && size <= largest) {
        return std::aligned_alloc(page, (size + page - 1) / page * page);
    }
    return std::malloc(size != 0 ? size : 1);
}

void* allocateOrThrow(std::size_t size)
{
    void* memory = allocate(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}

void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    return allocate(size);
}

void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    return allocate(size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::nothrow_t const&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::nothrow_t const&) noexcept
{
    std::free(memory);
}
