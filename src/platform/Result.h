#pragma once

#include <cassert>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace penvarro::platform {

// The error side of a Result, so that a value and an error of the same type stay apart:
//   return platform::failure(ReadError::notFound);
template <class E>
struct Failure {
    E error;
};

// Wraps an error for returning from a function that yields Result<T, E>.
template <class E>
Failure<std::decay_t<E>> failure(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

// Thrown by Result::value() / error() when the other side is held.
class BadResultAccess : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Either a value of T or an error of E (usually an enum class with fixed messages).
//   Result<std::string, ReadError> r = readText(url);
//   if (!r) log.error("...", r.error()); else use(*r);
template <class T, class E>
class [[nodiscard]] Result {
public:
    // A successful result holding `value`.
    Result(const T& value) : storage_(std::in_place_index<0>, value) {}
    // A successful result holding `value`.
    Result(T&& value) : storage_(std::in_place_index<0>, std::move(value)) {}
    // A failed result holding `failure.error`.
    template <class G, class = std::enable_if_t<std::is_convertible_v<G, E>>>
    Result(Failure<G> f) : storage_(std::in_place_index<1>, E(std::move(f.error))) {}

    // True when the result holds a value.
    bool hasValue() const { return storage_.index() == 0; }
    // True when the result holds a value.
    explicit operator bool() const { return hasValue(); }
    // True when the result holds an error.
    bool hasError() const { return storage_.index() == 1; }

    // The value; throws BadResultAccess when the result holds an error.
    T& value() & {
        check(true);
        return std::get<0>(storage_);
    }
    const T& value() const& {
        check(true);
        return std::get<0>(storage_);
    }
    T&& value() && {
        check(true);
        return std::move(std::get<0>(storage_));
    }
    // The error; throws BadResultAccess when the result holds a value.
    const E& error() const {
        check(false);
        return std::get<1>(storage_);
    }

    // The value, or `fallback` when the result holds an error.
    template <class U>
    T valueOr(U&& fallback) const& {
        return hasValue() ? std::get<0>(storage_) : T(std::forward<U>(fallback));
    }

    // Unchecked-in-release access to the value (asserts in debug builds).
    T& operator*() & {
        assert(hasValue());
        return std::get<0>(storage_);
    }
    const T& operator*() const& {
        assert(hasValue());
        return std::get<0>(storage_);
    }
    T* operator->() {
        assert(hasValue());
        return &std::get<0>(storage_);
    }
    const T* operator->() const {
        assert(hasValue());
        return &std::get<0>(storage_);
    }

    friend bool operator==(const Result& a, const Result& b) { return a.storage_ == b.storage_; }

private:
    void check(bool wantValue) const {
        if (hasValue() != wantValue) {
            throw BadResultAccess(wantValue ? "Result holds an error" : "Result holds a value");
        }
    }
    std::variant<T, E> storage_;
};

// A result without a value: success, or an error of E.
//   Result<void, WriteError> save();  ...  return {};  /  return platform::failure(WriteError::full);
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    // Success.
    Result() = default;
    // A failed result holding `failure.error`.
    template <class G, class = std::enable_if_t<std::is_convertible_v<G, E>>>
    Result(Failure<G> f) : error_(E(std::move(f.error))), failed_(true) {}

    // Success, spelled out.
    static Result success() { return Result(); }

    // True on success.
    bool hasValue() const { return !failed_; }
    // True on success.
    explicit operator bool() const { return !failed_; }
    // True on failure.
    bool hasError() const { return failed_; }
    // The error; throws BadResultAccess on success.
    const E& error() const {
        if (!failed_) throw BadResultAccess("Result holds no error");
        return error_;
    }

    friend bool operator==(const Result& a, const Result& b) {
        return a.failed_ == b.failed_ && (!a.failed_ || a.error_ == b.error_);
    }

private:
    E error_{};
    bool failed_ = false;
};

} // namespace penvarro::platform
