/*
 * Keeps items sorted by key in a list of short sorted runs, which copies of the map share through
 * holder counts. A change goes through run_mut or own, which first copy what others still hold and
 * drop kept texts and id indexes that would become stale. Once an entry is open to changes from
 * outside, it and its run are marked as handed out: copies of the map no longer share them, and
 * their JSON text is written anew each time. Unmarked runs and entries keep their text after the
 * first write. Runs are never left empty, which the searches, the comparison and the writer rely
 * on.
 */
#include "items.hpp"

#include <algorithm>
#include <stdexcept>

#include "record_codec.hpp"

namespace tb::secrets {

namespace {
// Whether `p` is held by one holder alone. The last other holder may have
// let go on another thread just now: the acquire orders its reads before
// any change made after this.
template <class P>
bool alone(const P& p) {
    return p->holders.load(std::memory_order_acquire) == 1;
}

// Read maps fill their runs half way, so the first inserts find room.
constexpr std::size_t read_fill = Items::run_max / 2;

// What the first maker put in `slot` stays; a maker that lost keeps its own.
template <class T>
const T* keep(std::atomic<T*>& slot, std::unique_ptr<T> made) {
    T* expected = nullptr;
    // Several threads may read one shared run and make the same thing at once. On failure expected
    // receives the winner's pointer, and the loser's object is freed when made goes out of scope.
    // Either way the slot owns what is returned.
    if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return made.release();
    return expected;
}
}  // namespace

// The slot owns its text; deleting one that was never made does nothing.
Items::Entry::~Entry() { delete text.load(std::memory_order_acquire); }
Items::Run::~Run() {
    delete text.load(std::memory_order_acquire);
    delete ids.load(std::memory_order_acquire);
}

// The run comes in by value and must be moved in: a copy left with the caller would count as a
// second holder and force a needless copy each time.
Items::RunPtr Items::own_run(RunPtr run) {
    if (!alone(run)) return RunPtr(new Run(*run));
    // The run is about to change, so its text and its id index would no longer match the entries.
    delete run->text.exchange(nullptr, std::memory_order_acq_rel);
    delete run->ids.exchange(nullptr, std::memory_order_acq_rel);
    return run;
}

// The result is in key order and includes deleted items, which callers filter. The pointers lead
// into this map's entries.
std::vector<const Items::value_type*> Items::with_id(const ItemId& id) const {
    std::vector<const value_type*> out;
    for (const RunPtr& run : runs_) {
        // Items in such a run can be changed from outside, ids included, without this class
        // noticing, so no index is kept and each entry is looked at.
        if (run->handed_out) {
            for (const EntryPtr& e : run->entries)
                if (e->kv.second.id == id) out.push_back(&e->kv);
            continue;
        }
        const IdIndex* index = run->ids.load(std::memory_order_acquire);
        if (!index) {
            auto made = std::make_unique<IdIndex>();
            for (std::uint32_t i = 0; i < run->entries.size(); ++i)
                if (const auto& item_id = run->entries[i]->kv.second.id) made->by_id.emplace_back(*item_id, i);
            // Sorts by id, then by place. Ids B, A, B become (A,1), (B,0), (B,2), so a search for
            // B yields places 0 and 2, still in key order.
            std::ranges::sort(made->by_id);
            index = keep(run->ids, std::move(made));
        }
        auto first = std::ranges::lower_bound(index->by_id, id, {}, &std::pair<ItemId, std::uint32_t>::first);
        for (auto it = first; it != index->by_id.end() && it->first == id; ++it)
            out.push_back(&run->entries[it->second]->kv);
    }
    return out;
}

Items::Run& Items::run_mut(std::size_t run) {
    // After this the run belongs to this map alone and has no kept text or index.
    runs_[run] = own_run(std::move(runs_[run]));
    return *runs_[run];
}

Items::value_type& Items::own(std::size_t run, std::size_t at) {
    Run& r = *runs_[run];
    // A handed-out entry's run is this map's alone and keeps no text.
    if (r.entries[at]->handed_out) return r.entries[at]->kv;
    // The run must be made this map's own before the entry's holders are counted. In a shared run
    // an entry may have one holder, the run, while several maps see it; copying the run adds the
    // holder that shows this.
    Run& mine = run_mut(run);
    EntryPtr& e = mine.entries[at];
    if (!alone(e)) e = new Entry(*e);
    else delete e->text.exchange(nullptr, std::memory_order_acq_rel);
    // The caller may write through the reference at any later time, so both marks are needed: the
    // entry's stops its text from being kept, the run's stops the run from being shared or
    // indexed.
    e->handed_out = true;
    mine.handed_out = true;
    return e->kv;
}

Items::EntryPtr Items::made(std::string key, SecretItem item) {
    EntryPtr e(new Entry(std::move(key), std::move(item)));
    // Entries added through the map's interface start out marked, as the caller gets an iterator
    // or reference to them. put_read does not mark its entries, so a map that was only read can be
    // shared whole.
    e->handed_out = true;
    return e;
}

std::pair<std::size_t, std::size_t> Items::lower_bound(std::string_view key) const {
    // First finds the run whose last key is not below the key, then the place inside it. With runs
    // [a, c] and [f, k], "d" gives run 1, place 0, and "z" gives {2, 0}, the end. A run found this
    // way always has a matching place.
    auto run = std::partition_point(runs_.begin(), runs_.end(),
                                    [&](const RunPtr& r) { return r->last_key() < key; });
    if (run == runs_.end()) return {runs_.size(), 0};
    const auto& entries = (*run)->entries;
    auto at = std::partition_point(entries.begin(), entries.end(),
                                   [&](const EntryPtr& e) { return std::string_view(e->kv.first) < key; });
    return {static_cast<std::size_t>(run - runs_.begin()), static_cast<std::size_t>(at - entries.begin())};
}

std::pair<std::size_t, std::size_t> Items::found(std::string_view key) const {
    auto [run, at] = lower_bound(key);
    // A missing key gives the same position as the end, so callers need to test only the run
    // number.
    if (run == runs_.size() || runs_[run]->entries[at]->kv.first != key) return {runs_.size(), 0};
    return {run, at};
}

bool Items::holds_entry(const Entry* entry) const {
    // Compares addresses, not contents: an equal entry that was copied does not count.
    auto [run, at] = found(entry->kv.first);
    return run < runs_.size() && runs_[run]->entries[at].get() == entry;
}

Items::iterator Items::insert_at(std::size_t run, std::size_t at, EntryPtr entry) {
    // A full last run is not split here; a new run is started, so keys added in rising order leave
    // full runs behind them.
    if (run == runs_.size()) {
        // Past the last key: the end of the last run, or a first run.
        if (runs_.empty() || runs_.back()->entries.size() >= run_max) runs_.push_back(RunPtr(new Run));
        run = runs_.size() - 1;
        at = runs_[run]->entries.size();
    }
    Run& r = run_mut(run);
    // The run must carry the mark as soon as one of its entries does, or copies of the map would
    // share that entry.
    r.handed_out = r.handed_out || entry->handed_out;
    r.entries.insert(r.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    ++size_;
    // With five entries half is 2: the first run keeps places 0 and 1, the second takes 2 to 4,
    // and a new entry at place 3 is then found at place 1 of the second run.
    if (r.entries.size() > run_max) {
        const std::size_t half = r.entries.size() / 2;
        RunPtr second(new Run);
        second->entries.assign(std::make_move_iterator(r.entries.begin() + static_cast<std::ptrdiff_t>(half)),
                               std::make_move_iterator(r.entries.end()));
        // Cuts off the emptied places whose entries were moved to the second run.
        r.entries.resize(half);
        // Either half may hold the handed-out entries.
        second->handed_out = r.handed_out;
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(run) + 1, std::move(second));
        if (at >= half) return iterator(this, run + 1, at - half);
    }
    return iterator(this, run, at);
}

Items::iterator Items::erase_at(std::size_t run, std::size_t at) {
    Run& r = run_mut(run);
    r.entries.erase(r.entries.begin() + static_cast<std::ptrdiff_t>(at));
    --size_;
    // An empty run has no last key to search by, so it is removed. Its number then stands for the
    // run that followed, or for the end.
    if (r.entries.empty()) {
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(run));
        return iterator(this, run, 0);
    }
    // The next entry is the first of the next run; after the last run this is the end position.
    if (at == r.entries.size()) return iterator(this, run + 1, 0);
    return iterator(this, run, at);
}

void Items::put_read(std::string key, SecretItem item) {
    EntryPtr e(new Entry(std::move(key), std::move(item)));
    // Stored texts list their items in key order: nearly always an append.
    if (runs_.empty() || runs_.back()->last_key() < std::string_view(e->kv.first)) {
        if (runs_.empty() || runs_.back()->entries.size() >= read_fill) runs_.push_back(RunPtr(new Run));
        // Appends without run_mut, so this is meant for a map still being read, before it is
        // copied or its text is written.
        runs_.back()->entries.push_back(std::move(e));
        ++size_;
        return;
    }
    // The key is not above the last one, so the place found always exists. An equal key has its
    // entry replaced, which lets the last value win.
    auto [run, at] = lower_bound(e->kv.first);
    if (runs_[run]->entries[at]->kv.first == e->kv.first) run_mut(run).entries[at] = std::move(e);
    else insert_at(run, at, std::move(e));
}

// As std::map's: the first of a repeated key stays.
Items::Items(std::initializer_list<value_type> entries) {
    for (const auto& e : entries) emplace(e.first, e.second);
}

Items::Items(const Items& other) : size_(other.size_) {
    runs_.reserve(other.runs_.size());
    for (const RunPtr& run : other.runs_) {
        // An unmarked run is shared by adding a holder; its entries are not copied.
        if (!run->handed_out) {
            runs_.push_back(run);
            continue;
        }
        // Its handed-out entries are copied, the others shared.
        RunPtr fresh(new Run);
        fresh->entries.reserve(run->entries.size());
        for (const EntryPtr& e : run->entries)
            fresh->entries.push_back(e->handed_out ? EntryPtr(new Entry(*e)) : e);
        runs_.push_back(std::move(fresh));
    }
}

Items& Items::operator=(const Items& other) {
    if (this != &other) {
        // The copy is complete before this map is touched, so a failure while copying leaves it
        // unchanged.
        Items copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Items::~Items() = default;

Items::iterator Items::find(std::string_view key) {
    auto [run, at] = found(key);
    return iterator(this, run, at);
}

Items::const_iterator Items::find(std::string_view key) const {
    auto [run, at] = found(key);
    return const_iterator(this, run, at);
}

SecretItem& Items::at(std::string_view key) {
    auto [run, at] = found(key);
    if (run == runs_.size()) throw std::out_of_range("Items::at");
    // Unshares and marks the entry even if the caller only reads it; the const overload leaves
    // everything shared.
    return own(run, at).second;
}

const SecretItem& Items::at(std::string_view key) const {
    auto [run, at] = found(key);
    if (run == runs_.size()) throw std::out_of_range("Items::at");
    return runs_[run]->entries[at]->kv.second;
}

SecretItem& Items::operator[](std::string_view key) {
    auto [run, at] = lower_bound(key);
    if (run == runs_.size() || runs_[run]->entries[at]->kv.first != key) {
        auto it = insert_at(run, at, made(std::string(key), SecretItem{}));
        // The insertion may have split the run, so the place is taken from the iterator and not
        // from the search above.
        run = it.run_;
        at = it.at_;
    }
    return own(run, at).second;
}

std::pair<Items::iterator, bool> Items::insert(value_type entry) {
    return emplace(std::string(entry.first), std::move(entry.second));
}

std::pair<Items::iterator, bool> Items::emplace(std::string key, SecretItem item) {
    auto [run, at] = lower_bound(key);
    // The given item is dropped when the key exists, and the stored one stays untouched.
    if (run < runs_.size() && runs_[run]->entries[at]->kv.first == key) return {iterator(this, run, at), false};
    return {insert_at(run, at, made(std::move(key), std::move(item))), true};
}

std::pair<Items::iterator, bool> Items::insert_or_assign(std::string key, SecretItem item) {
    auto [run, at] = lower_bound(key);
    if (run < runs_.size() && runs_[run]->entries[at]->kv.first == key) {
        // An entry of this map alone is assigned to, as std::map does; a
        // shared one is left to its other holders.
        Run& r = run_mut(run);
        if (alone(r.entries[at])) {
            // The entry stays at its address, so references handed out earlier see the new item.
            own(run, at).second = std::move(item);
        } else {
            // A new entry replaces the shared one directly, which saves copying an item that would
            // be overwritten at once.
            r.entries[at] = made(std::move(key), std::move(item));
            // made marks the entry alone; the run's mark has to be set here.
            r.handed_out = true;
        }
        return {iterator(this, run, at), false};
    }
    return {insert_at(run, at, made(std::move(key), std::move(item))), true};
}

Items::size_type Items::erase(std::string_view key) {
    auto [run, at] = found(key);
    if (run == runs_.size()) return 0;
    erase_at(run, at);
    return 1;
}

bool operator==(const Items& a, const Items& b) {
    // Equal sizes also keep the loop below from running past the end of b.
    if (a.size() != b.size()) return false;
    // Equal maps may be divided differently, so each side has its own position. With runs of 2 and
    // 2 against 3 and 1, the third step compares place 0 of a's second run with place 2 of b's
    // first.
    std::size_t i = 0, j = 0, x = 0, y = 0;  // run and place in a, in b
    while (i < a.runs_.size()) {
        const auto& run = a.runs_[i]->entries;
        const auto& other = b.runs_[j]->entries;
        // A run both share at the same place is equal to itself.
        if (x == 0 && y == 0 && a.runs_[i] == b.runs_[j]) {
            ++i, ++j;
            continue;
        }
        const Items::Entry* e = run[x].get();
        const Items::Entry* f = other[y].get();
        // A shared entry is the same object on both sides and needs no comparison of its contents.
        if (e != f && e->kv != f->kv) return false;
        if (++x == run.size()) ++i, x = 0;
        if (++y == other.size()) ++j, y = 0;
    }
    return true;
}

namespace {
// Appends the text kept in `slot`, made by `write` first when none is.
template <class F>
void append_kept(json::Out& out, std::atomic<json::Out*>& slot, F&& write) {
    const json::Out* text = slot.load(std::memory_order_acquire);
    if (!text) {
        json::Out written;
        write(written);
        // Kept at its exact size.
        text = keep(slot, std::make_unique<json::Out>(written.view()));
    }
    out.append(text->view());
}
}  // namespace

void Items::write_entry(json::Out& out, const Entry& e) {
    auto write = [&](json::Out& to) {
        json::write_string(to, e.kv.first);
        to += ':';
        json::write_text(to, e.kv.second);
    };
    // A marked entry may have been changed through a reference since the last write, so a kept
    // text could be out of date.
    if (e.handed_out) write(out);
    else append_kept(out, e.text, write);
}

// Writes the entries with commas between them but no braces, so the kept text fits wherever the
// run stands in a map.
void Items::write_run(json::Out& out, const Run& run) {
    auto write = [&](json::Out& to) {
        bool first = true;
        for (const EntryPtr& e : run.entries) {
            if (!first) to += ',';
            first = false;
            write_entry(to, *e);
        }
    };
    // A marked run is put together again, yet its unmarked entries still supply their kept texts,
    // so one changed item does not cause the others to be encoded again.
    if (run.handed_out) write(out);
    else append_kept(out, run.text, write);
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
        // The key is copied before the cursor moves on to the item.
        std::string key(c.str());
        c.next();
        auto item = Codec<secrets::SecretItem>::read(c);
        // One unreadable item fails the whole map; what was read so far is discarded.
        if (!item) return std::unexpected(std::move(item).error());
        out.put_read(std::move(key), std::move(*item));
    }
    c.next();
    return out;
}

void Codec<secrets::Items>::write(Out& out, const secrets::Items& items) {
    out += '{';
    bool first = true;
    // One comma between runs is enough because no run is empty.
    for (const auto& run : items.runs_) {
        if (!first) out += ',';
        first = false;
        secrets::Items::write_run(out, *run);
    }
    out += '}';
}

Value Codec<secrets::Items>::value(const secrets::Items& items) {
    Value o = Value::object();
    // Builds each item's value afresh; the kept texts play no part here.
    for (const auto& [k, item] : items) o[k] = Codec<secrets::SecretItem>::value(item);
    return o;
}

}  // namespace tb::json
