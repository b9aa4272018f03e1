/* Preloaded into the compilers by scripts/test (never into what the build runs).
 *
 * With transparent huge pages in "madvise" mode, the kernel hands out 2 MiB pages only to memory
 * that asks for them. gcc takes its heap straight from mmap and never asks, so a compile faults in
 * hundreds of thousands of 4 KiB pages; on a virtual machine each fault costs a trip through the
 * hypervisor. This asks for huge pages on every large anonymous mapping (clang's heap comes from
 * malloc, which glibc.malloc.hugetlb=1 covers). Measured on 24 compiles, eight at a time: a third
 * less wall time. Nothing else changes: a refused madvise leaves the mapping as it was. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/types.h>

typedef void *(*mmap_fn)(void *, size_t, int, int, int, off_t);
static mmap_fn next_mmap;

__attribute__((constructor)) static void find_next_mmap(void) {
    next_mmap = (mmap_fn)dlsym(RTLD_NEXT, "mmap");
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
    if (!next_mmap) find_next_mmap();
    void *p = next_mmap(addr, length, prot, flags, fd, offset);
    if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) && length >= ((size_t)1 << 20))
        madvise(p, length, MADV_HUGEPAGE);
    return p;
}
