#include "app/HeapPolicy.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void limitHeapRetention() {
#if defined(__GLIBC__)
    // glibc raises its mmap threshold each time a large block is freed; from then on blocks of
    // that size come from the worker threads' heaps and stay there once freed. The workers of a
    // large walk or hashing run then keep tens of megabytes that nothing uses. Fixed thresholds
    // (glibc's own starting values) hand large blocks back when they are freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}
