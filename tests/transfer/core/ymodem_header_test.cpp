// YMODEM's block 0: what lrzsz and others write is read back, missing or
// broken fields stay unknown, and what we write fits a short block unless
// the name is long.
#include "transfer/core/ymodem_header.h"

#include <gtest/gtest.h>

#include "transfer/core/protocol.h"

namespace {

using namespace transfer;

FileHeader Parse(const std::string &data)
{
    return ParseHeader(reinterpret_cast<const uint8_t *>(data.data()), data.size());
}

std::string Padded(std::string data)
{
    data.resize(128, '\0');
    return data;
}

TEST(YmodemHeader, FieldsAreReadAsFarAsTheyAreThere)
{
    struct Case {
        std::string data;
        std::string name;
        std::optional<uint64_t> size;
        int64_t mtime;
        uint32_t mode;
    } cases[] = {
        {Padded(std::string("f32k\0"
                            "32768 15311225153 100644 0 1 32768",
                            39)),
         "f32k", 32768, 01531122515 * 8 + 3, 0100644},
        {Padded(std::string("a.bin\0"
                            "12",
                            8)),
         "a.bin", 12, 0, 0},
        {Padded(std::string("a.bin\0"
                            "12 777",
                            12)),
         "a.bin", 12, 0777, 0},
        {Padded("noinfo"), "noinfo", std::nullopt, 0, 0},
        {Padded(std::string("x\0"
                            "12x 5",
                            7)),
         "x", 12, 0, 0},
        {Padded(std::string("x\0"
                            "99999999999999999999999",
                            25)),
         "x", std::nullopt, 0, 0},
        {Padded(std::string("x\0"
                            "5 9",
                            5)),
         "x", 5, 0, 0},
        {Padded(""), "", std::nullopt, 0, 0},
        {std::string(128, 'n'), std::string(128, 'n'), std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data.substr(0, 40));
        const FileHeader h = Parse(c.data);
        EXPECT_EQ(h.name, c.name);
        EXPECT_EQ(h.size, c.size);
        EXPECT_EQ(h.mtime, c.mtime);
        EXPECT_EQ(h.mode, c.mode);
    }
}

TEST(YmodemHeader, WhatIsWrittenReadsBackInAShortBlockUnlessTheNameIsLong)
{
    FileHeader h;
    h.name = "firmware.img";
    h.size = 1048576;
    h.mtime = 1700000000;
    h.mode = 0100755;
    const std::string data = FormatHeader(h);
    EXPECT_EQ(data.size(), kShortBlock);
    EXPECT_EQ(data.substr(0, 41), std::string("firmware.img\0"
                                              "1048576 14524770400 100755\0",
                                              41));
    const FileHeader back = Parse(data);
    EXPECT_EQ(back.name, h.name);
    EXPECT_EQ(back.size, h.size);
    EXPECT_EQ(back.mtime, h.mtime);
    EXPECT_EQ(back.mode, h.mode);

    h.name = std::string(200, 'n');
    EXPECT_EQ(FormatHeader(h).size(), kLongBlock);
    EXPECT_EQ(Parse(FormatHeader(h)).size, h.size);
}

} // namespace
