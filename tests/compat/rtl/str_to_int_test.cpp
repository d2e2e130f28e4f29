// StrToInt: what the port field accepts and the exact message for what it
// does not.
#include <climits>

#include <gtest/gtest.h>

#include "compat/rtl/sysutils.h"

namespace {

TEST(StrToInt, AcceptsDecimalAndHexadecimalForms)
{
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"8234", 8234},
        {"0", 0},
        {"   8234", 8234}, // leading blanks
        {"+8234", 8234},
        {"-8234", -8234},
        {" -1", -1},
        {"007", 7},
        {"$202A", 0x202A},
        {"$202a", 0x202A},
        {"0x202A", 0x202A},
        {"0X202a", 0x202A},
        {"-$10", -16},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$7FFFFFFF", INT_MAX},
        {"$FFFFFFFF", -1}, // hexadecimal fills all 32 bits
        {"73770", 73770},  // beyond a TCP port: passed on unchanged
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << "'" << c.text << "'";
}

TEST(StrToInt, RefusesEverythingElseWithTheFieldTextInTheMessage)
{
    const char *const cases[] = {
        "",   " ",    "abc",        "8234 ",       "82 34",      "8234x",       "+",      "-",   "$",   "0x",
        "$G", "0x1G", "2147483648", "-2147483649", "$100000000", "99999999999", "\t8234", "1.5", "--1",
    };
    for (const char *text : cases) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid integer value");
        }
    }
}

} // namespace
