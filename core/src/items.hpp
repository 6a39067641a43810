// The items of one storage slot by name: a map whose entries are shared
// between copies of a book until one side changes them, each shared entry
// keeping the record text it was last written as.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include "json.hpp"
#include "secrets.hpp"

namespace tb::secrets {

// Reads as std::map<std::string, SecretItem, std::less<>>: keys in byte
// order, the same lookups, inserts and erases. A copy shares the entries;
// the first access that could change one (a non-const iterator's
// dereference, at, operator[], an insert) gives this map its own copy of
// it first. An entry handed out for change is never shared afterwards: a
// copy of the map copies it, so a reference kept from before a copy can
// never reach into the copy.
class Items {
    struct Entry;
    friend void intrusive_ptr_add_ref(const Entry* e) noexcept;
    friend void intrusive_ptr_release(const Entry* e) noexcept;
    // Counted in the entry itself: one pointer per key in the tree.
    struct Slot {
        mutable boost::intrusive_ptr<Entry> entry;
    };
    struct Less {
        using is_transparent = void;
        static std::string_view key(const Slot& s);
        static std::string_view key(std::string_view s) { return s; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return key(a) < key(b);
        }
    };
    using Set = std::set<Slot, Less>;

public:
    using key_type = std::string;
    using mapped_type = SecretItem;
    using value_type = std::pair<const std::string, SecretItem>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using key_compare = std::less<>;

    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Items::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iter() = default;
        // A changeable position reads as a fixed one.
        template <bool C>
            requires(Const && !C)
        Iter(const Iter<C>& other) : at_(other.at_) {}

        reference operator*() const {
            if constexpr (Const) return Items::kv(*at_);
            else return Items::own(*at_);
        }
        pointer operator->() const { return &**this; }
        Iter& operator++() {
            ++at_;
            return *this;
        }
        Iter operator++(int) {
            Iter was = *this;
            ++at_;
            return was;
        }
        Iter& operator--() {
            --at_;
            return *this;
        }
        Iter operator--(int) {
            Iter was = *this;
            --at_;
            return was;
        }
        template <bool C>
        bool operator==(const Iter<C>& other) const {
            return at_ == other.at_;
        }

    private:
        friend class Items;
        template <bool>
        friend class Iter;
        explicit Iter(typename Set::const_iterator at) : at_(at) {}
        typename Set::const_iterator at_;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    Items() = default;
    Items(std::initializer_list<value_type> entries);
    Items(const Items& other);
    Items(Items&&) noexcept = default;
    Items& operator=(const Items& other);
    Items& operator=(Items&&) noexcept = default;
    ~Items();

    iterator begin() { return iterator(set_.begin()); }
    iterator end() { return iterator(set_.end()); }
    const_iterator begin() const { return const_iterator(set_.begin()); }
    const_iterator end() const { return const_iterator(set_.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    bool empty() const { return set_.empty(); }
    size_type size() const { return set_.size(); }
    void clear() { set_.clear(); }

    iterator find(std::string_view key) { return iterator(set_.find(key)); }
    const_iterator find(std::string_view key) const { return const_iterator(set_.find(key)); }
    bool contains(std::string_view key) const { return set_.contains(key); }
    size_type count(std::string_view key) const { return set_.count(key); }
    // Throws std::out_of_range as std::map::at does.
    SecretItem& at(std::string_view key);
    const SecretItem& at(std::string_view key) const;
    SecretItem& operator[](std::string_view key);

    std::pair<iterator, bool> insert(value_type entry);
    template <class K, class V>
    std::pair<iterator, bool> insert(std::pair<K, V> entry) {
        return emplace(std::move(entry.first), std::move(entry.second));
    }
    std::pair<iterator, bool> emplace(std::string key, SecretItem item);
    std::pair<iterator, bool> try_emplace(std::string key, SecretItem item = {}) {
        return emplace(std::move(key), std::move(item));
    }
    std::pair<iterator, bool> insert_or_assign(std::string key, SecretItem item);

    iterator erase(const_iterator at) { return iterator(set_.erase(at.at_)); }
    iterator erase(iterator at) { return iterator(set_.erase(at.at_)); }
    size_type erase(std::string_view key);

    friend bool operator==(const Items& a, const Items& b);

    // The record text of the entry at `at` as a member of the map's record
    // (its key, ':' and the item as Codec<SecretItem> writes it), appended
    // to `out`: an entry shared or never handed out for change keeps the
    // text it was first written as, since nothing changes it.
    static void write_member(json::Out& out, const_iterator at);

    template <class Pred>
    friend size_type erase_if(Items& items, Pred pred) {
        size_type n = 0;
        for (auto it = items.set_.begin(); it != items.set_.end();) {
            if (pred(std::as_const(kv(*it)))) {
                it = items.set_.erase(it);
                ++n;
            } else {
                ++it;
            }
        }
        return n;
    }

private:
    friend struct json::Codec<Items>;
    // An entry as read from stored text: never handed out, so shared by
    // copies from the start.
    void put_read(std::string key, SecretItem item);
    static const value_type& kv(const Slot& s);
    // The slot's entry made this map's own and marked as handed out.
    static value_type& own(const Slot& s);
    static Slot made(std::string key, SecretItem item);

    Set set_;
};

}  // namespace tb::secrets

namespace tb::json {
template <>
struct Codec<secrets::Items> {
    static Result<secrets::Items> read(Cursor& c);
    static void write(Out& out, const secrets::Items& items);
    static Value value(const secrets::Items& items);
};
}  // namespace tb::json
