// Text to number: the "C" locale rules whatever locale the process has chosen.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "engine/base/platform.h"

namespace vorex {
namespace {

struct NumberCase {
    const char* text;
    double expected;
};

// Expected values are the compiler's own correctly rounded literals.
const NumberCase kNumberCases[] = {
    {"0.1", 0.1},
    {"  12.5", 12.5},
    {"\t\n\v\f\r 7", 7.0},
    {"-3.25e2", -325.0},
    {"+.5", 0.5},
    {"5.", 5.0},
    {"1E-3x", 1e-3},
    {"6378137.0 6356752.3142", 6378137.0},
    {"123456789.123456789", 123456789.123456789},
    {"-0.000000000000000000001234", -1.234e-21},
    {"2.2250738585072014e-308", 2.2250738585072014e-308},
    {"1,5", 1.0},  // a comma ends the number
    {"1e", 1.0},   // an exponent without digits is not part of it
    {"1e+", 1.0},
    {"", 0.0},
    {"abc", 0.0},
    {"-", 0.0},
    {".", 0.0},
    {",5", 0.0},
};

void expectNumberTable() {
    for (const NumberCase& c : kNumberCases) {
        EXPECT_EQ(textToNumber(c.text), c.expected) << "text \"" << c.text << "\"";
    }
    EXPECT_TRUE(std::signbit(textToNumber("-0.0")));
    EXPECT_EQ(textToNumber(nullptr), 0.0);
}

TEST(PlatformText, ParsesInTheClassicLocale) { expectNumberTable(); }

// Restores the process locale however the test ends.
class ProcessLocale {
  public:
    ProcessLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    ~ProcessLocale() { std::setlocale(LC_ALL, saved_.c_str()); }

  private:
    std::string saved_;
};

TEST(PlatformText, IgnoresACommaDecimalProcessLocale) {
    ProcessLocale restore;
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8",  "de_DE",      "fr_FR.UTF-8",
                                "fr_FR.utf8",  "nl_NL.UTF-8", "ru_RU.UTF-8"};
    bool found = false;
    for (const char* name : candidates) {
        if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
            found = true;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);  // the process locale really is in force
    expectNumberTable();
}

}  // namespace
}  // namespace vorex
