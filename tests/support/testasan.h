// TQ_TEST_ASAN is defined where the address sanitizer is built in: tests that
// expect its report of memory used after its release stand behind it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TQ_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_TEST_ASAN 1
#endif
#endif
