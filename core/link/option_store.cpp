// The in-memory options key used by tests and simulated runs.
#include "core/link/option_store.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velsetup {

namespace {

// Each character is lowered through unsigned char, so bytes above 127 never reach tolower as
// negative values. Strings of different lengths never match.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

// Every interface operation runs this first, either directly or through readInteger or store. Fail
// makes the caller report failure, and Throw raises std::runtime_error. The test controls put,
// get, removeKey and removeValue never call it.
bool MemoryOptionStore::proceed() const {
    switch (fault_) {
        case Fault::None:
            return true;
        case Fault::Fail:
            return false;
        case Fault::Throw:
            throw std::runtime_error("options key unavailable");
    }
    return false;
}

// Linear search that returns the first entry whose name matches without regard to letter case, or
// nullptr. The pointer points into values_, so it is only usable until the vector next grows or is
// erased from.
std::pair<std::string, MemoryOptionStore::Value>* MemoryOptionStore::find(std::string_view name) {
    auto it = std::ranges::find_if(
        values_, [&](const auto& entry) { return SameNameIgnoringCase(entry.first, name); });
    return it == values_.end() ? nullptr : &*it;
}

const std::pair<std::string, MemoryOptionStore::Value>* MemoryOptionStore::find(
    std::string_view name) const {
    auto it = std::ranges::find_if(
        values_, [&](const auto& entry) { return SameNameIgnoringCase(entry.first, name); });
    return it == values_.end() ? nullptr : &*it;
}

bool MemoryOptionStore::keyExists() {
    return proceed() && key_;
}

bool MemoryOptionStore::createKey() {
    if (!proceed()) {
        return false;
    }
    key_ = true;
    return true;
}

// Names come back in first-write order and keep their original letter case. For example, after
// writeInteger("CommPort") and then writeInteger("commport"), the list still holds the single name
// "CommPort".
std::optional<std::vector<std::string>> MemoryOptionStore::valueNames() {
    if (!proceed() || !key_) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    names.reserve(values_.size());
    for (const auto& entry : values_) {
        names.push_back(entry.first);
    }
    return names;
}

std::optional<std::int32_t> MemoryOptionStore::readInteger(std::string_view name) {
    if (!proceed() || !key_) {
        return std::nullopt;
    }
    const auto* entry = find(name);
    if (entry == nullptr || !std::holds_alternative<std::int32_t>(entry->second)) {
        return std::nullopt;
    }
    return std::get<std::int32_t>(entry->second);
}

// Built on readInteger, so any stored integer reads as a Boolean. A stored 7 reads true, 0 reads
// false, and a string value reads nullopt.
std::optional<bool> MemoryOptionStore::readBool(std::string_view name) {
    auto number = readInteger(name);
    if (!number) {
        return std::nullopt;
    }
    return *number != 0;
}

std::optional<std::string> MemoryOptionStore::readString(std::string_view name) {
    if (!proceed() || !key_) {
        return std::nullopt;
    }
    const auto* entry = find(name);
    if (entry == nullptr || !std::holds_alternative<std::string>(entry->second)) {
        return std::nullopt;
    }
    return std::get<std::string>(entry->second);
}

// Shared by all three writes. It fails without counting when faulted or when the key is missing. A
// replaced value may change type (an integer can become a string), and writes_ grows by one
// whether the entry was replaced or added.
bool MemoryOptionStore::store(std::string_view name, Value value) {
    if (!proceed() || !key_) {
        return false;
    }
    if (auto* entry = find(name)) {
        entry->second = std::move(value);  // the name keeps the letter case it was created with
    } else {
        values_.emplace_back(std::string(name), std::move(value));
    }
    ++writes_;
    return true;
}

bool MemoryOptionStore::writeInteger(std::string_view name, std::int32_t value) {
    return store(name, value);
}

bool MemoryOptionStore::writeBool(std::string_view name, bool value) {
    // Stored as the integer 1 or 0, so readInteger sees the same value.
    return store(name, static_cast<std::int32_t>(value ? 1 : 0));
}

bool MemoryOptionStore::writeString(std::string_view name, std::string_view value) {
    return store(name, std::string(value));
}

// Unlike store, this replaces the stored name's letter case too. For example, put("commport", 3)
// over an existing "CommPort" afterwards lists "commport".
void MemoryOptionStore::put(std::string_view name, Value value) {
    key_ = true;
    if (auto* entry = find(name)) {
        entry->first = std::string(name);
        entry->second = std::move(value);
    } else {
        values_.emplace_back(std::string(name), std::move(value));
    }
}

std::optional<MemoryOptionStore::Value> MemoryOptionStore::get(std::string_view name) const {
    const auto* entry = find(name);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->second;
}

// Also drops every value, so a later createKey starts with an empty key.
void MemoryOptionStore::removeKey() {
    key_ = false;
    values_.clear();
}

// Removes every entry matching without regard to case; the key itself stays.
void MemoryOptionStore::removeValue(std::string_view name) {
    std::erase_if(values_,
                  [&](const auto& entry) { return SameNameIgnoringCase(entry.first, name); });
}

}  // namespace velsetup
