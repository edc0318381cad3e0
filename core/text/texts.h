// The link's and the sequences' user texts, looked up by IDS_ identifier in the active language.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velsetup {

// Numbers as stored in the "Language" option.
enum class Language { English = 1, French = 2, German = 3, Italian = 4 };

struct TextEntry {
    const char* id;
    const char* english;
    const char* french;
    const char* german;
    const char* italian;
};

// One table per subsystem; each lives in its own file of this folder.
extern const std::span<const TextEntry> kLinkTexts;
extern const std::span<const TextEntry> kSequenceTexts;
extern const std::span<const TextEntry> kSettingsTexts;
extern const std::span<const TextEntry> kCalibrationTexts;
extern const std::span<const TextEntry> kToolTexts;
extern const std::span<const TextEntry> kTestPageTexts;
extern const std::span<const TextEntry> kWindowTexts;

void SetLanguage(Language language);
Language ActiveLanguage();
// Converts a stored option value; anything outside 1..4 is English.
Language LanguageFromNumber(int number);

// The text of an identifier in the active language; an unknown identifier yields itself, so a
// missing entry shows up in the dialog instead of an empty message.
std::string Text(std::string_view id);
std::string Text(std::string_view id, Language language);
bool HasText(std::string_view id);
// The window texts' entry whose English text is english (a caption the window shows); null when
// there is none.
const TextEntry* WindowCaption(std::string_view english);

}  // namespace velsetup
