// An optional value held on the heap, for large members that are mostly
// absent: a record pays one pointer for them instead of their full size.
// It reads like std::optional; copies are deep.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace tb {

template <class T>
class Boxed {
public:
    using value_type = T;

    Boxed() noexcept = default;
    Boxed(std::nullopt_t) noexcept {}
    Boxed(const T& v) : p_(std::make_unique<T>(v)) {}
    Boxed(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
    Boxed(const std::optional<T>& o) : p_(o ? std::make_unique<T>(*o) : nullptr) {}
    Boxed(std::optional<T>&& o) : p_(o ? std::make_unique<T>(std::move(*o)) : nullptr) {}
    Boxed(const Boxed& o) : p_(o ? std::make_unique<T>(*o) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        if (this != &o) p_ = o ? std::make_unique<T>(*o) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) noexcept {
        p_.reset();
        return *this;
    }
    Boxed& operator=(const T& v) {
        if (p_) *p_ = v;
        else p_ = std::make_unique<T>(v);
        return *this;
    }
    Boxed& operator=(T&& v) {
        if (p_) *p_ = std::move(v);
        else p_ = std::make_unique<T>(std::move(v));
        return *this;
    }

    bool has_value() const noexcept { return p_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T& value() {
        if (!p_) throw std::bad_optional_access();
        return *p_;
    }
    const T& value() const {
        if (!p_) throw std::bad_optional_access();
        return *p_;
    }
    template <class U>
    T value_or(U&& other) const {
        return p_ ? *p_ : static_cast<T>(std::forward<U>(other));
    }
    template <class... A>
    T& emplace(A&&... args) {
        p_ = std::make_unique<T>(std::forward<A>(args)...);
        return *p_;
    }
    void reset() noexcept { p_.reset(); }
    std::optional<T> optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a; }
    friend bool operator==(const Boxed& a, const T& b) { return a && *a == b; }

private:
    std::unique_ptr<T> p_;
};

}  // namespace tb
