#pragma once

// The outcome of an operation inside the program: a code and, for a failure, its English
// reason, set together where the failure is decided. The C interfaces and the codes a device
// or a file format fixes stay plain ints; this carries them with their text.

#include <string>
#include <utility>

namespace transfer {

// The code of a failure that has no code of its own.
inline constexpr int kResultFailed = -1;

struct Result {
  int code = 0;      // 0 success; 1 cancelled by the user where an operation can be; others fail
  std::string text;  // the reason of a failure; empty on success

  bool Ok() const { return code == 0; }
  explicit operator bool() const { return Ok(); }

  static Result Success() { return {}; }
  static Result Failure(std::string reason, int failureCode = kResultFailed) {
    return {failureCode, std::move(reason)};
  }
};

// A value, or the reason it could not be had (the value is then its default).
template <typename T>
struct ResultOf : Result {
  T value{};

  static ResultOf Success(T v) {
    ResultOf r;
    r.value = std::move(v);
    return r;
  }
  static ResultOf Failure(std::string reason, int failureCode = kResultFailed) {
    return Failure(Result::Failure(std::move(reason), failureCode));
  }
  static ResultOf Failure(Result failure) {
    ResultOf r;
    static_cast<Result&>(r) = std::move(failure);
    return r;
  }
};

}  // namespace transfer
