// The items of one storage slot by name: a map whose entries are shared
// between copies of a book until one side changes them, each shared entry
// and each shared run of entries keeping the record text it was last
// written as.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include "json.hpp"
#include "secrets.hpp"

namespace tb::secrets {

// Reads as std::map<std::string, SecretItem, std::less<>>: keys in byte
// order, the same lookups, inserts and erases. The entries lie in runs of
// up to `run_max` in key order, and a copy shares the runs: copying or
// dropping a map costs a pointer per run, not per entry. The first access
// that could change an entry (a non-const iterator's dereference, at,
// operator[], an insert, an erase) gives this map its own copy of that run
// and of that entry first. An entry handed out for change is never shared
// afterwards: a copy of the map copies it, so a reference kept from before
// a copy can never reach into the copy.
//
// References to entries stay valid as std::map's do; iterators are
// positions, which an insert or erase in the map moves, as a vector's.
class Items {
public:
    using key_type = std::string;
    using mapped_type = SecretItem;
    using value_type = std::pair<const std::string, SecretItem>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using key_compare = std::less<>;

    static constexpr std::size_t run_max = 128;

private:
    struct Entry {
        value_type kv;
        // Set once a reference that may change `kv` was handed out: from
        // then on the entry is its map's alone and its text is never kept.
        bool handed_out = false;
        // The runs holding this entry.
        mutable std::atomic<std::uint32_t> holders{0};
        // The entry's text as a member of the map's record (its key, ':' and
        // Codec<SecretItem>'s text of `kv.second`), made by the first writer.
        mutable std::atomic<json::Out*> text{nullptr};

        Entry(std::string key, SecretItem item) : kv(std::move(key), std::move(item)) {}
        // A copy starts unshared, unchanged and without text.
        Entry(const Entry& other) : kv(other.kv) {}
        Entry& operator=(const Entry&) = delete;
        ~Entry();
    };
    friend void intrusive_ptr_add_ref(const Entry* e) noexcept {
        e->holders.fetch_add(1, std::memory_order_relaxed);
    }
    friend void intrusive_ptr_release(const Entry* e) noexcept {
        if (e->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete e;
    }
    using EntryPtr = boost::intrusive_ptr<Entry>;

    // The positions of a run's items with ids, by id.
    struct IdIndex {
        std::vector<std::pair<ItemId, std::uint32_t>> by_id;
    };
    // Entries in key order, shared by the maps holding the run.
    struct Run {
        std::vector<EntryPtr> entries;
        // Holds an entry handed out for change: such a run is never shared.
        bool handed_out = false;
        mutable std::atomic<std::uint32_t> holders{0};
        // The members' text, joined by ',', for a run without a handed-out
        // entry; made by the first writer. The same for its id index.
        mutable std::atomic<json::Out*> text{nullptr};
        mutable std::atomic<IdIndex*> ids{nullptr};

        Run() = default;
        // A copy starts unshared and without text.
        Run(const Run& other) : entries(other.entries), handed_out(other.handed_out) {}
        Run& operator=(const Run&) = delete;
        ~Run();
        std::string_view last_key() const { return entries.back()->kv.first; }
    };
    friend void intrusive_ptr_add_ref(const Run* r) noexcept { r->holders.fetch_add(1, std::memory_order_relaxed); }
    friend void intrusive_ptr_release(const Run* r) noexcept {
        if (r->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete r;
    }
    using RunPtr = boost::intrusive_ptr<Run>;

public:
    template <bool Const>
    class Iter {
        using Owner = std::conditional_t<Const, const Items, Items>;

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
        Iter(const Iter<C>& other) : owner_(other.owner_), run_(other.run_), at_(other.at_) {}

        reference operator*() const {
            if constexpr (Const) return owner_->runs_[run_]->entries[at_]->kv;
            else return owner_->own(run_, at_);
        }
        pointer operator->() const { return &**this; }
        Iter& operator++() {
            if (++at_ == owner_->runs_[run_]->entries.size()) {
                ++run_;
                at_ = 0;
            }
            return *this;
        }
        Iter operator++(int) {
            Iter was = *this;
            ++*this;
            return was;
        }
        Iter& operator--() {
            if (at_ == 0) at_ = owner_->runs_[--run_]->entries.size();
            --at_;
            return *this;
        }
        Iter operator--(int) {
            Iter was = *this;
            --*this;
            return was;
        }
        template <bool C>
        bool operator==(const Iter<C>& other) const {
            return run_ == other.run_ && at_ == other.at_;
        }

    private:
        friend class Items;
        template <bool>
        friend class Iter;
        Iter(Owner* owner, std::size_t run, std::size_t at) : owner_(owner), run_(run), at_(at) {}
        Owner* owner_ = nullptr;
        std::size_t run_ = 0, at_ = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    Items() = default;
    Items(std::initializer_list<value_type> entries);
    Items(const Items& other);
    Items(Items&& other) noexcept : runs_(std::move(other.runs_)), size_(std::exchange(other.size_, 0)) {}
    Items& operator=(const Items& other);
    Items& operator=(Items&& other) noexcept {
        runs_ = std::move(other.runs_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }
    ~Items();

    iterator begin() { return iterator(this, 0, 0); }
    iterator end() { return iterator(this, runs_.size(), 0); }
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, runs_.size(), 0); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    bool empty() const { return size_ == 0; }
    size_type size() const { return size_; }
    void clear() {
        runs_.clear();
        size_ = 0;
    }

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != end(); }
    size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }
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

    iterator erase(const_iterator at) { return erase_at(at.run_, at.at_); }
    iterator erase(iterator at) { return erase_at(at.run_, at.at_); }
    size_type erase(std::string_view key);

    friend bool operator==(const Items& a, const Items& b);

    // The entries whose item has id `id`, in key order: found through each
    // run's index of ids, kept like its text.
    std::vector<const value_type*> with_id(const ItemId& id) const;

    // Calls visit(name, item) for each entry of `now` that is not the same
    // entry in `was` (all of them without `was`): what changed since a copy
    // was taken, found by the runs and entries the two no longer share.
    // Entries only in `was` are not visited.
    template <class F>
    static void each_changed(const Items& now, const Items* was, F&& visit) {
        std::size_t theirs = 0;
        for (const RunPtr& run : now.runs_) {
            if (was) {
                // Both in key order: a shared run ends at the same key in each.
                while (theirs < was->runs_.size() && was->runs_[theirs]->last_key() < run->last_key()) ++theirs;
                if (theirs < was->runs_.size() && was->runs_[theirs] == run) continue;
            }
            for (const EntryPtr& e : run->entries)
                if (!was || !was->holds_entry(e.get())) visit(std::as_const(e->kv.first), std::as_const(e->kv.second));
        }
    }

    template <class Pred>
    friend size_type erase_if(Items& items, Pred pred) {
        size_type n = 0;
        std::vector<RunPtr> kept;
        kept.reserve(items.runs_.size());
        std::vector<bool> gone;
        for (RunPtr& run : items.runs_) {
            gone.assign(run->entries.size(), false);
            std::size_t here = 0;
            for (std::size_t i = 0; i < gone.size(); ++i)
                if (pred(std::as_const(run->entries[i]->kv))) gone[i] = true, ++here;
            if (here == 0) {
                kept.push_back(std::move(run));
                continue;
            }
            n += here;
            if (here == gone.size()) continue;
            RunPtr own = Items::own_run(std::move(run));
            std::size_t i = 0;
            std::erase_if(own->entries, [&](const EntryPtr&) { return gone[i++]; });
            kept.push_back(std::move(own));
        }
        items.runs_ = std::move(kept);
        items.size_ -= n;
        return n;
    }

private:
    friend struct json::Codec<Items>;
    // An entry as read from stored text: never handed out, so shared by
    // copies from the start.
    void put_read(std::string key, SecretItem item);
    // The run at `run` made this map's own, its text dropped.
    Run& run_mut(std::size_t run);
    // `run` itself when no other map holds it, else a copy; its text and id
    // index dropped.
    static RunPtr own_run(RunPtr run);
    // The entry made this map's own and marked as handed out.
    value_type& own(std::size_t run, std::size_t at);
    static EntryPtr made(std::string key, SecretItem item);
    // The first position whose key is not below `key`.
    std::pair<std::size_t, std::size_t> lower_bound(std::string_view key) const;
    std::pair<std::size_t, std::size_t> found(std::string_view key) const;
    iterator insert_at(std::size_t run, std::size_t at, EntryPtr entry);
    iterator erase_at(std::size_t run, std::size_t at);
    bool holds_entry(const Entry* entry) const;
    static void write_entry(json::Out& out, const Entry& e);
    static void write_run(json::Out& out, const Run& run);

    std::vector<RunPtr> runs_;  // none empty
    std::size_t size_ = 0;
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
