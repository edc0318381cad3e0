// Readable names for the rows of parameterised tests: test names take letters, digits and '_'
// only, so a row's description becomes CamelCase words ("serial number of another unit" ->
// "SerialNumberOfAnotherUnit"), with a few signs spelt out.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace velsetup::test {

inline std::string ParamName(std::string_view text) {
    std::string name;
    bool capital = true;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            name += capital ? static_cast<char>(std::toupper(u)) : c;
            capital = false;
            continue;
        }
        switch (c) {
            case '.':
                name += '_';
                break;
            case '$':
                name += "Hex";
                break;
            case ',':
                name += "Comma";
                break;
            case '-':
                name += "Minus";
                break;
            case '+':
                name += "Plus";
                break;
            default:
                break;
        }
        capital = true;
    }
    return name.empty() ? "Empty" : name;
}

// The generator for a table whose rows carry their description in `what`.
struct NameFromWhat {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return ParamName(info.param.what);
    }
};

}  // namespace velsetup::test
