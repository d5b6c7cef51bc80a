#pragma once

// What the sanitizer builds change for tests.

namespace tarvo_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif

// Whether a limit on the address space (RLIMIT_AS) leaves room to run: the address and
// thread sanitizers reserve terabytes of shadow memory at start.
inline constexpr bool kAddressSpaceLimitWorks = !kUnderSanitizer;

}  // namespace tarvo_test
