#include "shared/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* first_control(const char* p, const char* end) {
    while (p < end && static_cast<unsigned char>(*p) >= 0x20) ++p;
    return p;
}

// Every length up to a few wide steps, with one control at every place or
// none, among bytes at the edges of plain (20, 7F, 80, FF hex): the wide
// steps, the overlapping last step and the narrow tail all agree with a
// byte-by-byte scan.
TEST(FindControl, AgreesWithAByteByByteScan) {
    const char plain[] = {' ', '\x7f', '\x80', '\xff', 'a'};
    const char controls[] = {'\0', '\x1b', '\x1f', '\r', '\n', '\x1a'};
    for (std::size_t n = 0; n <= 50; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += plain[i % sizeof plain];
        const char* b = text.data();
        EXPECT_EQ(bb::find_control(b, b + n), b + n) << "none in " << n;
        for (std::size_t at = 0; at < n; ++at)
            for (char c : controls) {
                std::string t = text;
                t[at] = c;
                if (at + 2 < n) t[at + 2] = '\x01';   // a later one is not the first
                const char* tb = t.data();
                ASSERT_EQ(bb::find_control(tb, tb + n), first_control(tb, tb + n))
                    << "length " << n << ", control " << int(c) << " at " << at;
            }
    }
}

}  // namespace

namespace {

// Every length up to a few wide steps, at unaligned places: the copy holds
// exactly the source's bytes and touches nothing around them.
TEST(CopyText, CopiesExactlyTheBytes) {
    std::string from;
    for (int i = 0; i < 80; ++i) from += static_cast<char>('!' + i);
    for (std::size_t n = 0; n <= 70; ++n)
        for (std::size_t at : {0, 1, 7}) {
            std::string to(90, '.');
            bb::copy_text(to.data() + at, from.data() + 3, n);
            ASSERT_EQ(to, std::string(at, '.') + from.substr(3, n) + std::string(90 - at - n, '.'))
                << "length " << n << " at " << at;
        }
}

}  // namespace
