// Error values shared by every layer: an operation returns a value or one
// error, never throws across a module boundary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace common {

// An error with a one-line message and an optional longer detail (for
// example the reasons a server gave beside its status text).
class Error {
 public:
  explicit Error(std::string message, std::string detail = {})
      : message_(std::move(message)), detail_(std::move(detail)) {}

  const std::string& message() const { return message_; }
  const std::string& detail() const { return detail_; }

  // Whether the operation had already changed something on the far side
  // when it failed: for example it created an object whose read-back then
  // failed. The text stays as it is.
  bool partial() const { return partial_; }
  Error Partial() const {
    Error e = *this;
    e.partial_ = true;
    return e;
  }

  // Whether the request was sent but its reply never came (a time limit, a
  // reset, an empty reply), so that whether it took effect is unknown.
  bool unanswered() const { return unanswered_; }
  Error Unanswered() const {
    Error e = *this;
    e.unanswered_ = true;
    return e;
  }

  // Whether the request went out on a kept connection that closed before any
  // byte of a reply came, as one the server closed while it was idle does:
  // the request most likely never reached the server. Unanswered too.
  bool keptConnectionClosed() const { return keptConnectionClosed_; }
  Error KeptConnectionClosed() const {
    Error e = Unanswered();
    e.keptConnectionClosed_ = true;
    return e;
  }

  // Whether the server answered that there is no such object.
  bool absent() const { return absent_; }
  Error Absent() const {
    Error e = *this;
    e.absent_ = true;
    return e;
  }

  // Another text for the same error: what the flags say is kept.
  Error Retold(std::string message, std::string detail) const {
    Error e = *this;
    e.message_ = std::move(message);
    e.detail_ = std::move(detail);
    return e;
  }

 private:
  std::string message_;
  std::string detail_;
  bool partial_ = false;
  bool unanswered_ = false;
  bool keptConnectionClosed_ = false;
  bool absent_ = false;
};

// No error, or one.
using MaybeError = std::optional<Error>;

// A value or an error, exactly one of them.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace common
