// Checks of a test record printed on stdout (--json, --record -): one JSON document and nothing
// else, its keys in order, its outcome, local times with the expected UTC offset, the tool's
// version.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "core/app/version_info.h"

namespace velsetup::test {

// The document on stdout; a failure (and a discarded value) when stdout is not exactly one JSON
// document.
inline nlohmann::ordered_json RecordOnStdout(const std::string& out) {
    const auto document = nlohmann::ordered_json::parse(out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << "stdout is not one JSON document:\n" << out;
    EXPECT_TRUE(document.is_object()) << out;
    return document;
}

inline void ExpectRecord(const nlohmann::ordered_json& record, const std::string& procedure,
                         const std::vector<std::string>& keys, const std::string& outcome,
                         const std::string& error, const std::string& offset) {
    ASSERT_TRUE(record.is_object()) << record;
    std::vector<std::string> found;
    for (const auto& [key, value] : record.items()) {
        found.push_back(key);
    }
    EXPECT_EQ(found, keys) << record.dump(2);
    EXPECT_EQ(record.value("procedure", ""), procedure);
    EXPECT_EQ(record.value("outcome", ""), outcome);
    EXPECT_EQ(record.value("error", "?"), error);
    EXPECT_EQ(record.value("toolVersion", ""), std::string(ProgramVersion()));
    EXPECT_FALSE(record.value("toolVersion", "").empty());
    EXPECT_EQ(record["unit"].value("serialNumber", ""), "123456") << record["unit"];
    const std::regex localTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    for (const char* key : {"started", "ended"}) {
        const std::string time = record.value(key, "");
        EXPECT_TRUE(std::regex_match(time, localTime)) << key << ": " << time;
        EXPECT_EQ(time.substr(time.size() > 6 ? time.size() - 6 : 0), offset) << key;
    }
}

}  // namespace velsetup::test
