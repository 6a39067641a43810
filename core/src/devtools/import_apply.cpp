// Writing a parsed import into the book: target vaults, conflicts, merged
// one-time codes and the duplicate check.
#include <map>
#include <set>

#include <fmt/format.h>

#include "book.hpp"
#include "devtools/import.hpp"
#include "text.hpp"
#include "totp.hpp"

namespace tb::devtools::import {

using secrets::ItemKind;
using secrets::SecretItem;
using secrets::SecretsBook;

namespace {

// Where an entry is written: a vault and the environment inside it. slot_for() works it out once
// per group and keeps it in the cache.
struct Slot {
    ProjectId vault;
    EnvId env;
};

// The state of one apply call.
class Applier {
public:
    Applier(SecretsBook& book, const ImportSet& set, const ImportTarget& target, bool overwrite, const Clock& clock)
        : book_(book), set_(set), target_(target), overwrite_(overwrite), clock_(clock) {
        report_.skipped = set.skipped;
        report_.otp_manual = set.otp_manual;
        report_.as_note = set.as_note;
        // Subgroups are collected from the whole set before anything is written, because
        // slot_for() must know already at a group's first entry whether the group has several.
        for (const auto& imp : set.items)
            if (imp.subgroup) subgroups_[imp.group].insert(*imp.subgroup);
    }

    // Entries are written in the order of the set, and duplicates are looked for only once all of
    // them are in place. The first error ends the run and is returned instead of the report. The
    // report is moved out at the end, so an Applier serves for one run.
    Result<ImportReport> run() {
        // Each write asks for the item's copies: one index for the whole set.
        const secrets::IndexedCopies indexed(book_);
        for (const auto& imp : set_.items) TRY(one(imp));
        check_duplicates();
        return std::move(report_);
    }

private:
    // Finds the vault for an entry: the one the caller chose, or else one named after the entry's
    // group, which is created if the book has none by that name.
    Result<Slot> slot_for(const Imported& imp) {
        if (target_.vault) {
            // Checked here because live() and vault_name() look the vault up with at() and rely on
            // it being there.
            if (!book_.projects.contains(target_.vault->vault)) return fail(Error::Kind::NotFound, "vault");
            return Slot{target_.vault->vault, target_.vault->slot};
        }
        std::string label = imp.group.empty() ? std::string("Imported") : imp.group;
        std::optional<std::string> used;
        if (imp.subgroup) {
            auto it = subgroups_.find(imp.group);
            // The subgroup becomes part of the name only when the group has at least two. "Shop"
            // with "dev" and "prod" gives "Shop dev" and "Shop prod"; with "prod" alone it stays
            // "Shop".
            if (it != subgroups_.end() && it->second.size() >= 2) {
                used = imp.subgroup;
                label = fmt::format("{} {}", imp.group, *imp.subgroup);
            }
        }
        // The key is the group as imported, before cleaning. Different groups can clean to the
        // same label, such as "A/B" and "A-B", which is why the book is also asked by label before
        // a vault is created.
        auto key = std::pair{imp.group, used};
        if (auto it = cache_.find(key); it != cache_.end()) return it->second;
        label = clean_label(label);
        ProjectId vault;
        if (auto found = book_.project(label)) {
            vault = (*found)->manifest.id;
        } else {
            report_.vaults_created.push_back(label);
            vault = TRY(book_.create_vault(label, clock_));
        }
        Slot slot{vault, TRY(book_.store_of(vault))};
        cache_.emplace(std::move(key), slot);
        return slot;
    }

    // The live item under `name`, read in place: it sees what this call wrote.
    const SecretItem* live(const Slot& slot, std::string_view name) const {
        const auto& p = book_.projects.at(slot.vault);
        auto d = p.envs.find(slot.env);
        if (d == p.envs.end()) return nullptr;
        auto it = d->second.items.find(name);
        if (it == d->second.items.end() || it->second.deleted) return nullptr;
        return &it->second;
    }

    std::string vault_name(const Slot& slot) const { return book_.projects.at(slot.vault).manifest.name; }

    // Decides what happens to one entry. A free name is written, an equal value is left alone, and
    // a missing one-time code is merged into the stored item. On a real conflict the entry either
    // replaces the stored item or goes under a new name.
    Result<void> one(const Imported& imp) {
        Slot slot = TRY(slot_for(imp));
        // Points into the book itself, so it must not be used after a write; compare() returns its
        // own copy of a merged item.
        const SecretItem* stored = live(slot, imp.name);
        if (!stored) {
            ++report_.added;
            return write(slot, imp.name, imp.item, false);
        }
        Comparison c = compare(*stored, imp.item);
        switch (c.kind) {
        case Comparison::same: ++report_.unchanged; return {};
        case Comparison::merged: return write_merged(slot, imp.name, std::move(*c.item));
        case Comparison::different: break;
        }
        if (overwrite_) {
            ++report_.updated;
            return write(slot, imp.name, imp.item, true);
        }
        // Tries "Mail (imported)", then "Mail (imported 2)" and so on, until a name is free or the
        // item there matches or can be merged. Importing the same file again thus finds the
        // earlier copy and counts it as unchanged instead of adding another.
        for (std::size_t n = 1;; ++n) {
            std::string suffix = n == 1 ? std::string(" (imported)") : fmt::format(" (imported {})", n);
            std::string candidate = with_suffix(imp.name, suffix, max_name_chars);
            const SecretItem* there = live(slot, candidate);
            if (!there) {
                report_.renamed.push_back(fmt::format("{}: {} \u2192 {}", vault_name(slot), imp.name, candidate));
                ++report_.added;
                return write(slot, candidate, imp.item, false);
            }
            Comparison again = compare(*there, imp.item);
            if (again.kind == Comparison::same) {
                ++report_.unchanged;
                return {};
            }
            if (again.kind == Comparison::merged) return write_merged(slot, candidate, std::move(*again.item));
        }
    }

    Result<void> write(const Slot& slot, const std::string& name, const SecretItem& item, bool replaces) {
        SecretItem copy = item;
        // The time never lies before the moment of import, even if the export gives an older one;
        // a later time in the export is kept.
        copy.updated_at = std::max(copy.updated_at, clock_.now());
        if (replaces) {
            copy.id.reset();
        } else if (copy.id) {
            // Each id in the import is exchanged for one random id, the same one every time it
            // occurs. Two entries that share an id in the set therefore share a new one in the
            // book and stay linked.
            auto [it, fresh] = fresh_ids_.try_emplace(*copy.id);
            if (fresh) it->second = ItemId::random();
            copy.id = it->second;
        }
        TRY(book_.set_item(slot.vault, slot.env, name, std::move(copy), clock_));
        ++report_.targets[vault_name(slot)];
        // Only items written here are checked for duplicates later; merged ones are not in the
        // list.
        written_.emplace_back(slot.vault, name);
        return {};
    }

    // The item passed in began as a copy of the stored one, so apart from what compare() changed,
    // only its time is set anew. It is reported as a moved code and not counted among the added or
    // updated items.
    Result<void> write_merged(const Slot& slot, const std::string& name, SecretItem merged) {
        merged.updated_at = clock_.now();
        TRY(book_.set_item(slot.vault, slot.env, name, std::move(merged), clock_));
        report_.otp_moved.push_back(fmt::format("{}: {}", vault_name(slot), name));
        return {};
    }

    void check_duplicates() {
        // Every live value of the book with its count, so that the look-up
        // over the whole book runs only for values held more than once.
        std::map<std::string_view, std::size_t> uses;
        // The keys are views of the values inside the book, which holds because nothing is written
        // to the book during this check.
        for (const auto& [id, p] : book_.projects)
            for (const auto& [env, data] : p.envs)
                for (const auto& [name, item] : data.items)
                    if (!item.deleted) ++uses[std::string_view(item.value)];
        for (const auto& [vault, name] : written_) {
            auto p = book_.projects.find(vault);
            if (p == book_.projects.end()) continue;
            const auto* data = p->second.data();
            if (!data) continue;
            const SecretItem* item = data->get(name);
            // The count includes the item itself, so 1 means that no other live item holds the
            // value. Passkeys are left out of the report.
            if (!item || item->kind == ItemKind::passkey || uses[std::string_view(item->value)] < 2) continue;
            auto matches = book_.duplicates_of(item->value, item->id);
            if (matches.empty()) continue;
            report_.duplicates.push_back(
                {p->second.manifest.name, name, item->id.value_or(ItemId{}), std::move(matches)});
        }
    }

    SecretsBook& book_;
    const ImportSet& set_;
    const ImportTarget& target_;
    bool overwrite_;
    const Clock& clock_;
    ImportReport report_;
    // The distinct subgroups of each group, filled by the constructor and only read afterwards.
    std::map<std::string, std::set<std::string>> subgroups_;
    std::map<std::pair<std::string, std::optional<std::string>>, Slot> cache_;
    // From an id in the import to the random id that stands for it in the book.
    std::map<ItemId, ItemId> fresh_ids_;
    std::vector<std::pair<ProjectId, std::string>> written_;
};

}  // namespace

Result<ImportReport> apply(SecretsBook& book, const ImportSet& set, const ImportTarget& target, bool overwrite,
                           const Clock& clock) {
    return Applier(book, set, target, overwrite, clock).run();
}

// Works on copies and changes neither item. Without a usable new code only the values are
// compared, so items that differ just in username or fields count as the same.
Comparison compare(const SecretItem& stored, const SecretItem& imported) {
    std::optional<totp::Totp> code;
    // A code matters only if the stored item has none and the imported one can be parsed;
    // otherwise it plays no part in the result.
    if (imported.totp && !stored.totp)
        if (auto parsed = totp::Totp::parse(*imported.totp)) code = std::move(*parsed);
    if (!code) return {stored.value == imported.value ? Comparison::same : Comparison::different, std::nullopt};

    SecretItem merged = stored;
    std::vector<std::string> dropped;
    // This can alter the merged item's value, which is why the test further down looks at the
    // value both before and after it.
    take_item_otp_lines(merged, code, dropped);
    merged.totp = imported.totp;
    // A stored note left with no text of its own takes over the imported kind, unless that is a
    // note as well.
    if (merged.kind == ItemKind::note && merged.value.empty() && imported.kind != ItemKind::note)
        merged.kind = imported.kind;
    // The merge stands only if the two values agree, either as stored or after the code lines were
    // taken out. Otherwise the merged copy is dropped and the entry is treated as a conflict.
    if (stored.value == imported.value || merged.value == imported.value)
        return {Comparison::merged, std::move(merged)};
    return {Comparison::different, std::nullopt};
}

// Turns a group name into a vault label of at most 64 characters, replacing each character outside
// the permitted set with a hyphen. The work is done on whole code points, so letters beyond ASCII
// survive: "Büro/EU" becomes "Büro-EU".
std::string clean_label(std::string_view group) {
    std::u32string chars = text::to_u32(text::first_chars(group, 64));
    for (char32_t& c : chars)
        if (!(text::is_alphabetic(c) || text::is_numeric(c) || c == U'-' || c == U'_' || c == U'.' || c == U' '))
            c = U'-';
    std::string out = text::to_u8(chars);
    // The view refers to the local string, which must stay unchanged until the result is copied
    // out.
    std::string_view v = text::trim(out);
    while (v.starts_with('-')) v.remove_prefix(1);
    while (v.ends_with('-')) v.remove_suffix(1);
    // Removing hyphens can expose new spaces, so the text is trimmed again: "- A -" becomes " A "
    // and then "A". A name made only of replaced characters, such as "***", ends up empty and gets
    // the default label.
    v = text::trim(v);
    if (v.empty()) return "Imported";
    return std::string(v);
}

}  // namespace tb::devtools::import
