// The options key over QSettings.
#include "platform/qt_options.h"

#include <QStringList>
#include <QVariant>
#include <limits>

namespace velsetup {

namespace {

// All options live in this one group. A value's key is the group, a slash and the option name, for
// example "Options/Port".
const QString kGroup = QStringLiteral("Options");

QString KeyOf(std::string_view name) {
    return kGroup + QLatin1Char('/') +
           QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// The registry (QSettings' native format on Windows) keeps each value's type: numbers as 32-bit
// numbers, texts as strings. An INI file keeps only text.
bool KeepsValueTypes(const QSettings& settings) {
#ifdef _WIN32
    // An INI file keeps only text, even on Windows, so its numbers read back as strings.
    return settings.format() == QSettings::NativeFormat;
#else
    (void)settings;
    return false;
#endif
}

bool IsText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

}  // namespace

// Native format means the registry on Windows and the platform's usual settings store elsewhere,
// in the user's scope.
QtOptionStore::QtOptionStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Corvane"),
                                            QStringLiteral("Velsetup"))) {}

QtOptionStore::QtOptionStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

bool QtOptionStore::keyExists() {
    // Settings that cannot be parsed count as having no key, as if no options had been saved.
    if (settings_->status() == QSettings::FormatError) {
        return false;
    }
#ifdef _WIN32
    constexpr auto kCase = Qt::CaseInsensitive;  // registry key names ignore letter case
#else
    constexpr auto kCase = Qt::CaseSensitive;
#endif
    return settings_->childGroups().contains(kGroup, kCase);
}

// Nothing is written here; true only means that a later write can succeed.
bool QtOptionStore::createKey() {
    // QSettings creates the group with its first value.
    return settings_->status() != QSettings::FormatError && settings_->isWritable();
}

std::optional<std::vector<std::string>> QtOptionStore::valueNames() {
    if (settings_->status() == QSettings::FormatError) {
        return std::nullopt;
    }
    // beginGroup and endGroup must pair, because the group prefixes every later key. childKeys
    // lists only the names directly in the group.
    settings_->beginGroup(kGroup);
    const QStringList keys = settings_->childKeys();
    settings_->endGroup();
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(keys.size()));
    for (const QString& key : keys) {
        names.push_back(key.toStdString());
    }
    return names;
}

std::optional<std::int32_t> QtOptionStore::readInteger(std::string_view name) {
    const QVariant value = settings_->value(KeyOf(name));
    if (!value.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    qlonglong number = 0;
    // Registry numbers arrive as integer types and INI values as strings. A string in the registry
    // is refused rather than parsed. In an INI file "300" parses to 300, while "3e2" or an empty
    // text fails and gives nullopt.
    switch (value.typeId()) {
        case QMetaType::QString:
            if (KeepsValueTypes(*settings_)) {
                return std::nullopt;  // a text value in the registry is no number
            }
            number = value.toString().toLongLong(&ok, 10);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            number = value.toLongLong(&ok);
            break;
        default:
            return std::nullopt;
    }
    // Values outside the 32-bit range, such as 4294967295 from an unsigned value, are refused
    // rather than wrapped.
    if (!ok || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

// Any nonzero integer reads as true. A missing or non-numeric value gives nullopt rather than
// false.
std::optional<bool> QtOptionStore::readBool(std::string_view name) {
    const auto number = readInteger(name);
    if (!number) {
        return std::nullopt;
    }
    return *number != 0;
}

std::optional<std::string> QtOptionStore::readString(std::string_view name) {
    const QVariant value = settings_->value(KeyOf(name));
    // Only a string-typed value counts as text, so a registry number is not turned into its
    // digits.
    if (!value.isValid() || !IsText(value)) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

// An unwritable store returns false before anything changes. sync writes at once, so the status
// afterwards reflects this write.
bool QtOptionStore::write(std::string_view name, const QVariant& value) {
    if (!settings_->isWritable()) {
        return false;
    }
    settings_->setValue(KeyOf(name), value);
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

bool QtOptionStore::writeInteger(std::string_view name, std::int32_t value) {
    return write(name, QVariant(static_cast<int>(value)));
}

bool QtOptionStore::writeBool(std::string_view name, bool value) {
    // Booleans are stored as 1 or 0, which matches readBool reading them through readInteger.
    return write(name, QVariant(value ? 1 : 0));
}

bool QtOptionStore::writeString(std::string_view name, std::string_view value) {
    return write(name,
                 QVariant(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))));
}

}  // namespace velsetup
