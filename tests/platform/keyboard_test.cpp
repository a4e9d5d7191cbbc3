#include <gtest/gtest.h>

#include <ncursesw/curses.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/wait.h"
#include "pty_terminal.h"
#include "tests/support/devices.h"
#include "tests/support/wait_reset.h"

using platform::Key;
namespace keys = platform::keys;

namespace {

std::string show(Key k) { return std::to_string(k.ch) + "/" + std::to_string(k.scan); }

}  // namespace

TEST(Keyboard, CursesCodesMapThroughTheTable) {
    struct Case {
        int code;
        Key key;
    };
    const Case cases[] = {
        {KEY_F(1), {0, 0x3B}},   {KEY_F(5), {0, 0x3F}},   {KEY_F(10), {0, 0x44}},
        {KEY_F(13), {0, 0x54}},  {KEY_F(22), {0, 0x5D}},  {KEY_UP, {0, 0x48}},
        {KEY_DOWN, {0, 0x50}},   {KEY_LEFT, {0, 0x4B}},   {KEY_RIGHT, {0, 0x4D}},
        {KEY_HOME, {0, 0x47}},   {KEY_END, {0, 0x4F}},    {KEY_PPAGE, {0, 0x49}},
        {KEY_NPAGE, {0, 0x51}},  {KEY_IC, {0, 0x52}},     {KEY_DC, {0, 0x53}},
        {KEY_ENTER, {13, 0x1C}}, {KEY_BACKSPACE, {8, 0x0E}},
    };
    for (const Case& c : cases) {
        Key k{};
        ASSERT_TRUE(platform::key_from_curses(c.code, &k)) << c.code;
        EXPECT_EQ(k, c.key) << c.code;
    }
    Key k{};
    EXPECT_FALSE(platform::key_from_curses(KEY_F(11), &k));
    EXPECT_EQ(keys::F(10), (Key{0, 0x44}));
    EXPECT_EQ(keys::ShiftF(3), (Key{0, 0x56}));
}

TEST(Keyboard, OrdinaryKeysCarryTheirUsScanCodes) {
    struct Case {
        std::uint8_t ch;
        std::uint8_t scan;
    };
    const Case cases[] = {{'a', 0x1E}, {'A', 0x1E}, {'q', 0x10}, {'m', 0x32}, {'1', 0x02},
                          {'0', 0x0B}, {'!', 0x02}, {' ', 0x39}, {13, 0x1C},  {27, 0x01},
                          {8, 0x0E},   {9, 0x0F},   {3, 0x2E},   {'?', 0x35}, {'"', 0x28}};
    for (const Case& c : cases) EXPECT_EQ(platform::key_for_char(c.ch), (Key{c.ch, c.scan})) << int(c.ch);
    EXPECT_EQ(platform::alt_key('x'), (Key{0, 0x2D}));
    EXPECT_EQ(platform::alt_key('F'), (Key{0, 0x21}));
    EXPECT_EQ(platform::alt_key('1'), (Key{0, 0x78}));
    EXPECT_EQ(platform::alt_key('9'), (Key{0, 0x80}));
    // the digits keep their own scan codes
    EXPECT_EQ(platform::key_for_char('1'), (Key{'1', 0x02}));
    EXPECT_EQ(platform::key_for_char(0x82).scan, 0);
}

TEST(Keyboard, ScriptedKeysComeInOrderAndNeverBlockTheCheck) {
    bbtest::keyboard_use_script();
    EXPECT_FALSE(platform::key_available());
    bbtest::keyboard_push_text("Ab");
    bbtest::keyboard_push(keys::F(10));
    EXPECT_TRUE(platform::key_available());
    EXPECT_EQ(platform::read_key(), (Key{'A', 0x1E}));
    EXPECT_EQ(platform::read_key(), (Key{'b', 0x30}));
    EXPECT_EQ(platform::read_key(), (Key{0, 0x44}));
    EXPECT_FALSE(platform::key_available());
    EXPECT_THROW(platform::read_key(), std::logic_error);
}

TEST(Keyboard, TimedKeysArriveWhenTheFakeClockGetsThere) {
    bbtest::wait_reset();
    bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10, 0, 0));
    bbtest::keyboard_use_script();
    const std::int64_t t0 = platform::monotonic_ms();
    bbtest::keyboard_push_at(t0 + 5000, Key{'y', 0x15});
    bbtest::keyboard_push_at(t0 + 2000, Key{'x', 0x2D});
    EXPECT_FALSE(platform::key_available());
    // A wait ends when the first key is due, not before and not at its timeout.
    EXPECT_TRUE(platform::wait_for_input(10000));
    EXPECT_EQ(platform::monotonic_ms(), t0 + 2000);
    EXPECT_TRUE(platform::key_available());
    EXPECT_EQ(platform::read_key().ch, 'x');
    // read_key blocks until the next one is due.
    EXPECT_EQ(platform::read_key().ch, 'y');
    EXPECT_EQ(platform::monotonic_ms(), t0 + 5000);
    // Keys queued before a reset of the wait sources still end a wait.
    bbtest::keyboard_push_at(t0 + 6000, Key{'z', 0x2C});
    bbtest::wait_reset();
    EXPECT_FALSE(platform::key_available());
    EXPECT_TRUE(platform::wait_for_input(60000));
    EXPECT_EQ(platform::monotonic_ms(), t0 + 6000);
    bbtest::keyboard_clear();
    bbtest::use_real_clock();
}

// Back to the terminal (headless here): the script's keys are gone, and
// neither they nor keys due later end a wait.
TEST(Keyboard, ReturnToTheTerminalDropsTheScript) {
    bbtest::wait_reset();
    bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10, 0, 0));
    bbtest::keyboard_use_script();
    const std::int64_t t0 = platform::monotonic_ms();
    bbtest::keyboard_push_text("a");
    bbtest::keyboard_push_at(t0 + 1000, Key{'b', 0x30});
    bbtest::keyboard_use_terminal();
    EXPECT_FALSE(platform::key_available());
    EXPECT_FALSE(platform::wait_for_input(5000));
    EXPECT_EQ(platform::monotonic_ms(), t0 + 5000);
    EXPECT_FALSE(platform::key_available());
    bbtest::use_real_clock();
}

// The real path: bytes a terminal sends, through ncurses, to BIOS pairs.
TEST(Keyboard, TerminalInputGivesBiosPairs) {
    bbtest::keyboard_use_terminal();
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    struct Case {
        const char* bytes;
        Key key;
    };
    const Case cases[] = {
        {"\x1bOP", {0, 0x3B}},      {"\x1b[21~", {0, 0x44}},    {"\x1b[1;2P", {0, 0x54}},
        {"\x1b[21;2~", {0, 0x5D}},  {"\x1bOA", {0, 0x48}},      {"\x1b[B", {0, 0x50}},
        {"\x1bOD", {0, 0x4B}},      {"\x1bOC", {0, 0x4D}},      {"\x1bOH", {0, 0x47}},
        {"\x1bOF", {0, 0x4F}},      {"\x1b[1~", {0, 0x47}},     {"\x1b[5~", {0, 0x49}},
        {"\x1b[6~", {0, 0x51}},     {"\x1b[2~", {0, 0x52}},     {"\x1b[3~", {0, 0x53}},
        {"\x1b[1;5D", {0, 0x73}},   {"\x1b[1;5C", {0, 0x74}},   {"\x1bx", {0, 0x2D}},
        {"\x1b" "F", {0, 0x21}},    {"\x1b" "1", {0, 0x78}},    {"\x1b" "0", {0, 0x81}},
        {"\x03", {3, 0x2E}},        {"\r", {13, 0x1C}},
        {"\x7f", {8, 0x0E}},        {"\x08", {8, 0x0E}},        {"\xc3\xa9", {0x82, 0}},
        {"z", {'z', 0x2C}},
    };
    for (const Case& c : cases) {
        term.type(c.bytes);
        ASSERT_TRUE(platform::key_available()) << c.bytes + 1;
        EXPECT_EQ(show(platform::read_key()), show(c.key)) << c.bytes + 1;
        EXPECT_FALSE(platform::key_available()) << c.bytes + 1;
    }
    // Several keys in one burst stay in order.
    term.type("a\x1bOQ" "b");
    EXPECT_EQ(show(platform::read_key()), show(Key{'a', 0x1E}));
    EXPECT_EQ(show(platform::read_key()), show(Key{0, 0x3C}));
    EXPECT_EQ(show(platform::read_key()), show(Key{'b', 0x30}));
    // A lone ESC is Esc once the escape delay is over: the key's wait wakes
    // for it by itself.
    term.type("\x1b");
    EXPECT_EQ(show(platform::read_key()), show(keys::Esc));
    EXPECT_FALSE(platform::key_available());
}

// A key typed while the program waits for something else (room on the
// caller's line) comes in at the wait, ends it once and is kept: the waits
// after it sleep their time instead of ending at once on the unread key.
TEST(Keyboard, AKeyTypedDuringAnotherWaitIsTakenInAndEndsOneWait) {
    bbtest::keyboard_use_terminal();
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    EXPECT_FALSE(platform::key_available());
    term.type("a");
    int ended = 0;
    for (int i = 0; i < 5; ++i) ended += platform::wait_for_input(20) ? 1 : 0;
    EXPECT_LE(ended, 2);
    ASSERT_TRUE(platform::key_available());
    EXPECT_EQ(show(platform::read_key()), show(Key{'a', 0x1E}));
    EXPECT_FALSE(platform::key_available());
}

// Nothing the terminal sends makes the pump wait: a cut sequence waits for
// its rest in the decoder, and only a lone ESC (or ESC with '[' or 'O') is
// decided by time, by the clock's own waits.
TEST(Keyboard, CutSequencesWaitForTheirRestWithoutBlocking) {
    bbtest::keyboard_use_terminal();
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    struct Case {
        const char* first;
        const char* rest;   // nullptr: the escape delay passes instead
        std::vector<Key> want;
    };
    const Case cases[] = {
        {"\x1b", nullptr, {keys::Esc}},
        {"\x1b[", nullptr, {keys::Esc, platform::key_for_char('[')}},
        {"\x1bO", nullptr, {platform::alt_key('o')}},
        {"\x1b", "[1;5Cz", {keys::CtrlRight, platform::key_for_char('z')}},
        {"\x1b[1", "5~", {keys::F(5)}},
        {"\x1b[[", "E", {keys::F(5)}},
        {"\x1b[<0;1", "4;8Mz", {platform::key_for_char('z')}},   // a report: no key
        {"\x1b[M", "#!!z", {platform::key_for_char('z')}},
        {"\xc3", "\xa9", {platform::key_for_char(0x82)}},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.first + (c.first[0] == 27)) + (c.rest ? c.rest : "");
        term.type(c.first);
        bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10, 0, 0));
        const std::int64_t t0 = platform::monotonic_ms();
        EXPECT_FALSE(platform::key_available()) << name;
        if (c.rest) {
            bbtest::use_real_clock();
            term.type(c.rest);
        } else {
            // the wait ends when the delay is over, not at its own timeout
            EXPECT_TRUE(platform::wait_for_input(60000)) << name;
            EXPECT_EQ(platform::monotonic_ms(), t0 + get_escdelay()) << name;
        }
        for (const Key& k : c.want) {
            ASSERT_TRUE(platform::key_available()) << name;
            EXPECT_EQ(show(platform::read_key()), show(k)) << name;
        }
        EXPECT_FALSE(platform::key_available()) << name;
        bbtest::use_real_clock();
    }
}

// Other terminals' keys: whatever TERM names, the common xterm, VT220 and
// Linux-console sequences are keys, and any other complete CSI or SS3
// sequence is dropped instead of typed.
TEST(Keyboard, SequencesOfOtherTerminalsAreKeysOrNothing) {
    bbtest::keyboard_use_terminal();
    struct Case {
        const char* bytes;
        Key key;
    };
    const Case common[] = {
        {"\x1b[15~", keys::F(5)},  {"\x1b[17~", keys::F(6)},  {"\x1b[21~", keys::F(10)},
        {"\x1b[5~", keys::PgUp},   {"\x1b[6~", keys::PgDn},   {"\x1b[2~", keys::Ins},
        {"\x1b[3~", keys::Del},    {"\x1bOP", keys::F(1)},    {"\x1bOS", keys::F(4)},
        {"\x1b[11~", keys::F(1)},  {"\x1b[[A", keys::F(1)},   {"\x1b[[E", keys::F(5)},
        {"\x1b[Z", {0, 0x0F}},     {"\x1bOA", keys::Up},      {"\x1b[7~", keys::Home},
        {"\x1b[8~", keys::End},
    };
    for (const char* term_name : {"vt100", "linux", "xterm-256color"}) {
        PtyTerminal term(term_name);
        ASSERT_TRUE(term.ok()) << term_name;
        for (const Case& c : common) {
            term.type(c.bytes);
            ASSERT_TRUE(platform::key_available()) << term_name << " " << c.bytes + 1;
            EXPECT_EQ(show(platform::read_key()), show(c.key)) << term_name << " " << c.bytes + 1;
            EXPECT_FALSE(platform::key_available()) << term_name << " " << c.bytes + 1;
        }
        // Alt-Up, a paste bracket, a private report, a keypad key: nothing,
        // and the key after each one comes through as typed.
        for (const char* unknown : {"\x1b[1;3A", "\x1b[200~", "\x1b[?1;2c", "\x1bOj", "\x1b[99;9x"}) {
            term.type(std::string(unknown) + "z");
            ASSERT_TRUE(platform::key_available()) << term_name << " " << unknown + 1;
            EXPECT_EQ(show(platform::read_key()), show(Key{'z', 0x2C})) << term_name << " " << unknown + 1;
            EXPECT_FALSE(platform::key_available()) << term_name << " " << unknown + 1;
        }
        // A sequence cut between two reads is still dropped whole.
        term.type("\x1b[1;3");
        EXPECT_FALSE(platform::key_available()) << term_name;
        term.type("Bq");
        EXPECT_EQ(show(platform::read_key()), show(Key{'q', 0x10})) << term_name;
        // Esc with '[' or 'O' alone stays Esc and '[', or Alt-O.
        term.type("\x1bO");
        EXPECT_EQ(show(platform::read_key()), show(platform::alt_key('o'))) << term_name;
        term.type("\x1b[");
        EXPECT_EQ(show(platform::read_key()), show(keys::Esc)) << term_name;
        EXPECT_EQ(show(platform::read_key()), show(platform::key_for_char('['))) << term_name;
    }
    // Keys that terminfo gives outside CSI and SS3 (a VT52's) are keys too,
    // and an Alt-letter still is one where no key starts so.
    PtyTerminal vt52("vt52");
    ASSERT_TRUE(vt52.ok());
    vt52.type("\x1b" "A" "\x1b" "P" "\x1b" "x");
    EXPECT_EQ(show(platform::read_key()), show(keys::Up));
    EXPECT_EQ(show(platform::read_key()), show(keys::F(1)));
    EXPECT_EQ(show(platform::read_key()), show(platform::alt_key('x')));
}
