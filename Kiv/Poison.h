// Marks memory that an allocator keeps for reuse as unusable to the address
// sanitizer, and usable again when handed out, so that a use of a freed
// object is still reported; nothing without the sanitizer.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KORRIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORRIN_ASAN 1
#endif
#endif

#ifdef KORRIN_ASAN
#include <sanitizer/asan_interface.h>
#define KORRIN_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KORRIN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KORRIN_POISON(p, n) ((void)(p), (void)(n))
#define KORRIN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
