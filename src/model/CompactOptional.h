#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace penvarro::model {

// An optional date in the space of the date itself: the earliest representable time stands for
// "none" (no file system reports it; it lies centuries before any file could have been made).
// Reads like std::optional, so the file tree's millions of nodes do not pay
// for a flag and its padding twice each.
class OptionalDate {
public:
    using Date = std::chrono::system_clock::time_point;

    constexpr OptionalDate() noexcept = default;
    constexpr OptionalDate(Date date) noexcept : date_(date) {}

    constexpr bool has_value() const noexcept { return date_ != none(); }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr const Date& operator*() const noexcept { return date_; }
    constexpr const Date* operator->() const noexcept { return &date_; }

    friend constexpr bool operator==(const OptionalDate&, const OptionalDate&) = default;

private:
    static constexpr Date none() noexcept { return Date::min(); }

    Date date_ = none();
};

// An optional value held on the heap: one pointer where it is absent, for values that most
// holders never have. Reads like std::optional; copies copy the value.
template <class T>
class BoxedOptional {
public:
    BoxedOptional() noexcept = default;
    BoxedOptional(std::nullopt_t) noexcept {}
    BoxedOptional(T value) : value_(std::make_unique<T>(std::move(value))) {}
    BoxedOptional(std::optional<T> value) : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    BoxedOptional(const BoxedOptional& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    ~BoxedOptional() = default;

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    T& operator*() noexcept { return *value_; }
    const T& operator*() const noexcept { return *value_; }
    T* operator->() noexcept { return value_.get(); }
    const T* operator->() const noexcept { return value_.get(); }
    T& value() {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    void reset() noexcept { value_.reset(); }
    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }

private:
    std::unique_ptr<T> value_;
};

} // namespace penvarro::model
