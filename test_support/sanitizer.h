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

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

// Whether a signal sent to a child reaches its handler the first time: the thread sanitizer's
// runtime defers signals and, seen here, drops one that arrives in a poll loop now and then
// (a second one gets through).
inline constexpr bool kFirstSignalArrives = !kUnderThreadSanitizer;

// Whether a limit on the address space (RLIMIT_AS) leaves room to run: the address and
// thread sanitizers reserve terabytes of shadow memory at start.
inline constexpr bool kAddressSpaceLimitWorks = !kUnderSanitizer;

}  // namespace tarvo_test
