// The per-user options key as raw storage: named integer, Boolean and string values that may be
// missing, of another type than expected, or unreachable. The rules on top live in
// TRegistryRoutines; MemoryOptionStore is an in-memory key for tests and simulated runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velsetup {

// Every operation may fail: a false or empty result says so. Implementations may also throw;
// TRegistryRoutines swallows that.
class OptionStore {
  public:
    virtual ~OptionStore() = default;

    // True when the options key exists and can be opened.
    [[nodiscard]] virtual bool keyExists() = 0;
    // Creates the options key (a no-op when it exists).
    [[nodiscard]] virtual bool createKey() = 0;
    // The names of the key's values exactly as stored (letter case kept); nullopt when the key
    // cannot be listed.
    [[nodiscard]] virtual std::optional<std::vector<std::string>> valueNames() = 0;

    // Reads fail when the value is missing, unreadable, or stored as another type.
    [[nodiscard]] virtual std::optional<std::int32_t> readInteger(std::string_view name) = 0;
    // A Boolean is stored as a number: 0 is False, anything else True.
    [[nodiscard]] virtual std::optional<bool> readBool(std::string_view name) = 0;
    [[nodiscard]] virtual std::optional<std::string> readString(std::string_view name) = 0;

    // Writes create or replace the value (with the new type); they need the key to exist.
    [[nodiscard]] virtual bool writeInteger(std::string_view name, std::int32_t value) = 0;
    // Stored as the number 1 or 0.
    [[nodiscard]] virtual bool writeBool(std::string_view name, bool value) = 0;
    [[nodiscard]] virtual bool writeString(std::string_view name, std::string_view value) = 0;
};

// An options key held in memory. Like the Windows registry it finds names without regard to
// letter case but lists and keeps them as first written, and a value keeps the type it was
// written with, so a number stored as text reads back as a failure.
class MemoryOptionStore : public OptionStore {
  public:
    using Value = std::variant<std::int32_t, std::string>;

    // How every operation behaves: normally, failing, or throwing std::runtime_error.
    enum class Fault { None, Fail, Throw };

    bool keyExists() override;
    bool createKey() override;
    std::optional<std::vector<std::string>> valueNames() override;
    std::optional<std::int32_t> readInteger(std::string_view name) override;
    std::optional<bool> readBool(std::string_view name) override;
    std::optional<std::string> readString(std::string_view name) override;
    bool writeInteger(std::string_view name, std::int32_t value) override;
    bool writeBool(std::string_view name, bool value) override;
    bool writeString(std::string_view name, std::string_view value) override;

    // ---- test controls; they bypass faults and do not count as writes ----
    // Stores a value of any type under this exact name (creating the key).
    void put(std::string_view name, Value value);
    // The value under this name (any letter case), or nullopt.
    std::optional<Value> get(std::string_view name) const;
    // The stored names and values, in the order they were first written.
    const std::vector<std::pair<std::string, Value>>& values() const { return values_; }
    bool hasKey() const { return key_; }
    void removeKey();
    void removeValue(std::string_view name);
    void setFault(Fault fault) { fault_ = fault; }
    // Number of successful write operations since creation.
    int writeCount() const { return writes_; }

  private:
    // Applies the fault setting; false when the operation must fail.
    bool proceed() const;
    std::pair<std::string, Value>* find(std::string_view name);
    const std::pair<std::string, Value>* find(std::string_view name) const;
    bool store(std::string_view name, Value value);

    bool key_ = false;
    std::vector<std::pair<std::string, Value>> values_;
    Fault fault_ = Fault::None;
    int writes_ = 0;
};

}  // namespace velsetup
