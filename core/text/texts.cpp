/*
 * Looks up user texts by identifier across the subsystem tables and picks the column of one
 * process-wide language. A null translation falls back to English, and an unknown identifier comes
 * back as itself.
 */
#include "core/text/texts.h"

#include <array>

namespace velsetup {
namespace {

Language g_language = Language::English;

const TextEntry* Find(std::string_view id) {
    // The first match wins, so this order decides between duplicate identifiers; a function-local
    // static array is built once, on first use.
    static const std::array<std::span<const TextEntry>, 7> tables = {
        kLinkTexts, kSequenceTexts, kSettingsTexts, kCalibrationTexts,
        kToolTexts, kTestPageTexts, kWindowTexts};
    for (const auto& table : tables) {
        for (const auto& entry : table) {
            if (id == entry.id) {
                return &entry;
            }
        }
    }
    return nullptr;
}

}  // namespace

void SetLanguage(Language language) {
    g_language = language;
}
Language ActiveLanguage() {
    return g_language;
}

Language LanguageFromNumber(int number) {
    // Example: 3 gives German; 0, 5 or -1 give English, so the cast only ever produces one of the
    // enum's four values.
    return (number >= 1 && number <= 4) ? static_cast<Language>(number) : Language::English;
}

std::string Text(std::string_view id, Language language) {
    const TextEntry* entry = Find(id);
    if (entry == nullptr) {
        return std::string(id);
    }
    const char* text = entry->english;
    switch (language) {
        case Language::French:
            text = entry->french;
            break;
        case Language::German:
            text = entry->german;
            break;
        case Language::Italian:
            text = entry->italian;
            break;
        case Language::English:
            break;
    }
    return text != nullptr ? text : entry->english;
}

std::string Text(std::string_view id) {
    return Text(id, g_language);
}

bool HasText(std::string_view id) {
    return Find(id) != nullptr;
}

}  // namespace velsetup
