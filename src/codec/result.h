// The one way the core says that something could not be done: a Result
// holds either what was asked for or an Error with a reason a person can
// read. Nothing in src/ reports a failure through an out-parameter, an
// optional text or a variant of its own.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvek {

struct Error {
    std::string reason;  // UTF-8, for a person: "no such file: day.toml"
    // A number the failure is known by where it has one (the HTTP status a
    // refused request earns); 0 otherwise.
    int code = 0;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: a value is a result
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: so is an error

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }
    // The error, or nothing when there is a value: if (auto* e = r.failed())
    const Error* failed() const { return std::get_if<1>(&state_); }

private:
    std::variant<T, Error> state_;
};

// What is done or not, with nothing to give back.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}  // NOLINT: an error is a result

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }
    const Error* failed() const { return error_ ? &*error_ : nullptr; }

private:
    std::optional<Error> error_;
};

using Done = Result<void>;

}  // namespace orvek
