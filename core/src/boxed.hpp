// Members held on the heap, for large members that are mostly absent or
// empty: a record pays one pointer for them instead of their full size.
// Copies are deep.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tb {

// Reads like std::optional.
template <class T>
class Boxed {
public:
    using value_type = T;

    Boxed() noexcept = default;
    Boxed(std::nullopt_t) noexcept {}
    Boxed(const T& v) : p_(std::make_unique<T>(v)) {}
    Boxed(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
    // An empty optional gives an empty box without allocating. The constructor is implicit, so an
    // optional can also be assigned to a box.
    Boxed(const std::optional<T>& o) : p_(o ? std::make_unique<T>(*o) : nullptr) {}
    Boxed(std::optional<T>&& o) : p_(o ? std::make_unique<T>(std::move(*o)) : nullptr) {}
    Boxed(const Boxed& o) : p_(o ? std::make_unique<T>(*o) : nullptr) {}
    // Moving hands over the pointer and leaves the source empty, unlike std::optional, which stays
    // engaged with a moved-from value. References to the held value stay valid and now belong to
    // the target.
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        // Makes a new object instead of assigning into the old one, so references into this box
        // end here. The copy is complete before the old object is released; if copying throws, the
        // box is unchanged.
        if (this != &o) p_ = o ? std::make_unique<T>(*o) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) noexcept {
        p_.reset();
        return *this;
    }
    Boxed& operator=(const T& v) {
        // A full box keeps its heap object and assigns into it, so references stay valid and no
        // box is allocated; only an empty one allocates.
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
    // Like `->`, needs a full box; value() is the checked way in. The const overloads return const
    // access, which a bare unique_ptr would not do.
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
        // Returns a copy in either case, so changing the result does not touch the box.
        return p_ ? *p_ : static_cast<T>(std::forward<U>(other));
    }
    template <class... A>
    T& emplace(A&&... args) {
        // The new object is built before the old one is destroyed, so the arguments may refer to
        // the current value. References to the old object are invalid afterwards.
        p_ = std::make_unique<T>(std::forward<A>(args)...);
        return *p_;
    }
    void reset() noexcept { p_.reset(); }
    std::optional<T> optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        // Two empty boxes are equal, and an empty one never equals a full one; the values are
        // compared only when both are present.
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a; }
    // Not std::optional's own comparison with a value, which would take the
    // box for one and never find it equal to an empty optional.
    friend bool operator==(const Boxed& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    // Values of other types that T compares with (a text literal for a string).
    template <class U>
        requires(!std::is_same_v<U, std::optional<T>> && !std::is_same_v<U, Boxed> && !std::is_same_v<U, T> &&
                 requires(const T& t, const U& u) { t == u; })
    friend bool operator==(const Boxed& a, const U& b) {
        // An empty box equals no plain value. The constraints above leave boxes, optionals and T
        // itself to the other overloads, which keeps calls from becoming ambiguous.
        return a && *a == b;
    }
    friend bool operator==(const Boxed& a, const T& b) { return a && *a == b; }

private:
    std::unique_ptr<T> p_;
};

// Reads like the container C, empty until its first change. A null box and
// an empty container are the same value.
template <class C>
class Sparse {
public:
    using value_type = typename C::value_type;
    using size_type = typename C::size_type;
    using iterator = typename C::iterator;
    using const_iterator = typename C::const_iterator;

    Sparse() noexcept = default;
    // An empty container is not boxed, so constructing from one costs no allocation.
    Sparse(C c) : p_(c.empty() ? nullptr : std::make_unique<C>(std::move(c))) {}
    Sparse(std::initializer_list<value_type> l) : Sparse(C(l)) {}
    // Tests for emptiness, not for null: copying a box whose container was emptied gives a null
    // box, so copies shed the unused allocation.
    Sparse(const Sparse& o) : p_(o.empty() ? nullptr : std::make_unique<C>(*o.p_)) {}
    Sparse(Sparse&&) noexcept = default;
    Sparse& operator=(const Sparse& o) {
        if (this != &o) p_ = o.empty() ? nullptr : std::make_unique<C>(*o.p_);
        return *this;
    }
    Sparse& operator=(Sparse&&) noexcept = default;
    Sparse& operator=(C c) {
        // Replaces the container, so iterators and references into the old one end here. Assigning
        // an empty container releases the box.
        p_ = c.empty() ? nullptr : std::make_unique<C>(std::move(c));
        return *this;
    }
    Sparse& operator=(std::initializer_list<value_type> l) { return *this = C(l); }

    // With a null box this refers to the shared empty container, so a reference taken then does
    // not see elements added later; call get() again after a change.
    const C& get() const noexcept { return p_ ? *p_ : none(); }
    operator const C&() const noexcept { return get(); }
    // The container itself, made on first use.
    C& mut() {
        if (!p_) p_ = std::make_unique<C>();
        return *p_;
    }

    // Both tests are needed, because mut() or erasing the last element leaves a box that is
    // allocated but empty.
    bool empty() const noexcept { return !p_ || p_->empty(); }
    size_type size() const noexcept { return p_ ? p_->size() : 0; }
    const_iterator begin() const noexcept { return get().begin(); }
    const_iterator end() const noexcept { return get().end(); }
    // An empty box's iterators are value-initialized, and so equal.
    iterator begin() noexcept { return p_ ? p_->begin() : iterator{}; }
    // An iterator obtained while the box was null must not be compared with end() once a change
    // has made the container; fetch both anew.
    iterator end() noexcept { return p_ ? p_->end() : iterator{}; }
    template <class K>
    auto find(const K& k) const {
        return get().find(k);
    }
    template <class K>
    iterator find(const K& k) {
        // A miss in a null box equals end() from the same state, so the usual `find(k) == end()`
        // test works without allocating.
        return p_ ? p_->find(k) : iterator{};
    }
    template <class K>
    bool contains(const K& k) const {
        return p_ && p_->contains(k);
    }
    template <class K>
    decltype(auto) at(const K& k) const {
        return get().at(k);
    }
    template <class K>
    decltype(auto) at(const K& k) {
        // Goes through mut(), so even a failed lookup on a non-const null box allocates an empty
        // container before at() throws. The const overload does not allocate.
        return mut().at(k);
    }
    template <class K>
    decltype(auto) operator[](K&& k) const {
        return get()[std::forward<K>(k)];
    }
    template <class K>
    decltype(auto) operator[](K&& k) {
        // Whether a missing key is inserted is up to C: a std::map adds a default value, while a
        // std::vector needs an index already in range.
        return mut()[std::forward<K>(k)];
    }
    decltype(auto) front() const { return get().front(); }
    decltype(auto) back() const { return get().back(); }
    // As with C itself, front() and back() need at least one element; making the container on
    // demand does not supply one.
    decltype(auto) front() { return mut().front(); }
    decltype(auto) back() { return mut().back(); }

    void push_back(const value_type& v) { mut().push_back(v); }
    void push_back(value_type&& v) { mut().push_back(std::move(v)); }
    template <class... A>
    decltype(auto) emplace_back(A&&... a) {
        return mut().emplace_back(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) emplace(A&&... a) {
        return mut().emplace(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) try_emplace(A&&... a) {
        return mut().try_emplace(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) insert(A&&... a) {
        return mut().insert(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) insert_or_assign(A&&... a) {
        return mut().insert_or_assign(std::forward<A>(a)...);
    }
    template <class... A>
    void assign(A&&... a) {
        mut().assign(std::forward<A>(a)...);
    }
    template <class... A>
    decltype(auto) erase(A&&... a) {
        // Erasing by key from a null box allocates an empty container and removes nothing. The box
        // is not released when its last element goes; clear() does that.
        return mut().erase(std::forward<A>(a)...);
    }
    // Frees the container itself, so capacity is not kept for reuse and references from get() or
    // mut() to it become invalid.
    void clear() noexcept { p_.reset(); }

    // Compares through get(), so a null box equals one that is allocated but empty.
    friend bool operator==(const Sparse& a, const Sparse& b) { return a.get() == b.get(); }
    friend bool operator==(const Sparse& a, const C& b) { return a.get() == b; }

private:
    // One immutable instance per C, made on first use and shared by all null boxes. Being static,
    // it outlives the box that returned it.
    static const C& none() noexcept {
        static const C empty;
        return empty;
    }
    std::unique_ptr<C> p_;
};

}  // namespace tb
