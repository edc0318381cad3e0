// The per-user options key over QSettings: organisation "Corvane", application "Velsetup",
// group "Options" (the registry on Windows, ~/.config/Corvane/Velsetup.conf on Linux).
//
// Numbers and Booleans are written as numbers (Booleans 1 and 0) and strings as text. In an INI
// file every value is text: an integer read succeeds when the text is a whole 32-bit decimal
// number, a Boolean read when it is such a number (0 is False), a string read when the value is
// a single text. In the registry a string read of a number fails, as does an integer read of
// text. An INI file has no empty groups: the key exists once it holds a value.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

#include "core/link/option_store.h"

namespace velsetup {

class QtOptionStore : public OptionStore {
  public:
    // The user's own options.
    QtOptionStore();
    // The options in this INI file (tests, portable use).
    explicit QtOptionStore(const QString& iniFile);

    bool keyExists() override;
    bool createKey() override;
    std::optional<std::vector<std::string>> valueNames() override;
    std::optional<std::int32_t> readInteger(std::string_view name) override;
    std::optional<bool> readBool(std::string_view name) override;
    std::optional<std::string> readString(std::string_view name) override;
    bool writeInteger(std::string_view name, std::int32_t value) override;
    bool writeBool(std::string_view name, bool value) override;
    bool writeString(std::string_view name, std::string_view value) override;

    // Where the options live (file path or registry path).
    QString location() const { return settings_->fileName(); }

  private:
    bool write(std::string_view name, const QVariant& value);

    std::unique_ptr<QSettings> settings_;
};

}  // namespace velsetup
