#include "memory_release.h"

#include <cstdlib> // brings in the C library's feature macros, __GLIBC__ among them

#ifdef __GLIBC__
#include <malloc.h>
#endif

void releaseFreedMemory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}
