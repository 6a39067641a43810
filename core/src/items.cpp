#include "items.hpp"

#include <stdexcept>

#include "record_codec.hpp"

namespace tb::secrets {

struct Items::Entry {
    value_type kv;
    // Set once a reference that may change `kv` was handed out: from then
    // on the entry is this map's alone and its text is never kept.
    bool handed_out = false;
    // The maps holding this entry.
    mutable std::atomic<std::uint32_t> holders{0};
    // The entry's text as a member of the map's record (its key, ':' and
    // Codec<SecretItem>'s text of `kv.second`), made by the first writer.
    mutable std::atomic<json::Out*> text{nullptr};

    Entry(std::string key, SecretItem item) : kv(std::move(key), std::move(item)) {}
    // A copy starts unshared, unchanged and without text.
    Entry(const Entry& other) : kv(other.kv) {}
    Entry& operator=(const Entry&) = delete;
    ~Entry() { delete text.load(std::memory_order_acquire); }
};

void intrusive_ptr_add_ref(const Items::Entry* e) noexcept { e->holders.fetch_add(1, std::memory_order_relaxed); }

void intrusive_ptr_release(const Items::Entry* e) noexcept {
    if (e->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete e;
}

namespace {
// Whether `e` is held by one map alone. The last other holder may have let
// go on another thread just now: the acquire orders its reads of the entry
// before any change made after this.
bool alone(const auto& e) { return e->holders.load(std::memory_order_acquire) == 1; }
}  // namespace

std::string_view Items::Less::key(const Slot& s) { return s.entry->kv.first; }

const Items::value_type& Items::kv(const Slot& s) { return s.entry->kv; }

Items::value_type& Items::own(const Slot& s) {
    Entry& e = *s.entry;
    if (e.handed_out) return e.kv;
    if (!alone(s.entry)) s.entry = new Entry(e);
    else delete s.entry->text.exchange(nullptr, std::memory_order_acq_rel);
    s.entry->handed_out = true;
    return s.entry->kv;
}

Items::Slot Items::made(std::string key, SecretItem item) {
    Slot s{new Entry(std::move(key), std::move(item))};
    s.entry->handed_out = true;
    return s;
}

void Items::put_read(std::string key, SecretItem item) {
    Slot s{new Entry(std::move(key), std::move(item))};
    auto it = set_.find(Less::key(s));
    if (it != set_.end()) it->entry = std::move(s.entry);
    // Stored texts list their items in key order.
    else set_.insert(set_.end(), std::move(s));
}

// As std::map's: the first of a repeated key stays.
Items::Items(std::initializer_list<value_type> entries) {
    for (const auto& e : entries) emplace(e.first, e.second);
}

Items::Items(const Items& other) : set_(other.set_) {
    for (const Slot& s : set_)
        if (s.entry->handed_out) s.entry = new Entry(*s.entry);
}

Items& Items::operator=(const Items& other) {
    if (this != &other) {
        Items copy(other);
        set_.swap(copy.set_);
    }
    return *this;
}

Items::~Items() = default;

SecretItem& Items::at(std::string_view key) {
    auto it = set_.find(key);
    if (it == set_.end()) throw std::out_of_range("Items::at");
    return own(*it).second;
}

const SecretItem& Items::at(std::string_view key) const {
    auto it = set_.find(key);
    if (it == set_.end()) throw std::out_of_range("Items::at");
    return kv(*it).second;
}

SecretItem& Items::operator[](std::string_view key) {
    auto it = set_.find(key);
    if (it == set_.end()) it = set_.insert(made(std::string(key), SecretItem{})).first;
    return own(*it).second;
}

std::pair<Items::iterator, bool> Items::insert(value_type entry) {
    return emplace(std::string(entry.first), std::move(entry.second));
}

std::pair<Items::iterator, bool> Items::emplace(std::string key, SecretItem item) {
    auto it = set_.find(std::string_view(key));
    if (it != set_.end()) return {iterator(it), false};
    return {iterator(set_.insert(it, made(std::move(key), std::move(item)))), true};
}

std::pair<Items::iterator, bool> Items::insert_or_assign(std::string key, SecretItem item) {
    auto it = set_.find(std::string_view(key));
    if (it != set_.end()) {
        // An entry of this map alone is assigned to, as std::map does; a
        // shared one is left to its other holders.
        if (alone(it->entry)) own(*it).second = std::move(item);
        else it->entry = made(std::move(key), std::move(item)).entry;
        return {iterator(it), false};
    }
    return {iterator(set_.insert(it, made(std::move(key), std::move(item)))), true};
}

Items::size_type Items::erase(std::string_view key) {
    auto it = set_.find(key);
    if (it == set_.end()) return 0;
    set_.erase(it);
    return 1;
}

bool operator==(const Items& a, const Items& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.set_.begin(), y = b.set_.begin(); x != a.set_.end(); ++x, ++y)
        if (x->entry != y->entry && x->entry->kv != y->entry->kv) return false;
    return true;
}

void Items::write_member(json::Out& out, const_iterator at) {
    const Entry& e = *at.at_->entry;
    auto write = [&](json::Out& to) {
        json::write_string(to, e.kv.first);
        to += ':';
        json::write_text(to, e.kv.second);
    };
    if (e.handed_out) {
        write(out);
        return;
    }
    const json::Out* text = e.text.load(std::memory_order_acquire);
    if (!text) {
        json::Out written;
        write(written);
        // Kept at its exact size.
        auto fresh = std::make_unique<json::Out>(written.view());
        json::Out* expected = nullptr;
        // The first writer's text stays; a writer that lost keeps its own.
        if (e.text.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
            text = fresh.release();
        else
            text = expected;
    }
    out.append(text->view());
}

}  // namespace tb::secrets

namespace tb::json {

// As a map of items reads: entries in the order of the text, a repeated
// key keeping its last value.
Result<secrets::Items> Codec<secrets::Items>::read(Cursor& c) {
    if (!c.is(Kind::object)) return std::unexpected(type_error(c, "a map"));
    secrets::Items out;
    c.next();
    while (!c.is(Kind::end)) {
        std::string key(c.str());
        c.next();
        auto item = Codec<secrets::SecretItem>::read(c);
        if (!item) return std::unexpected(std::move(item).error());
        out.put_read(std::move(key), std::move(*item));
    }
    c.next();
    return out;
}

void Codec<secrets::Items>::write(Out& out, const secrets::Items& items) {
    out += '{';
    bool first = true;
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (!first) out += ',';
        first = false;
        secrets::Items::write_member(out, it);
    }
    out += '}';
}

Value Codec<secrets::Items>::value(const secrets::Items& items) {
    Value o = Value::object();
    for (const auto& [k, item] : items) o[k] = Codec<secrets::SecretItem>::value(item);
    return o;
}

}  // namespace tb::json
