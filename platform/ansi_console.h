#pragma once
// An ANSI.SYS-compatible console: bytes in, cells of a TextScreen out.
// Only what ANSI.SYS draws is interpreted (ESC [ sequences for cursor,
// erase, attributes and modes); nothing that acts (no key reassignment,
// no answer-back). Bytes 0x80-0xFF are CP437 characters, never controls.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/text_screen.h"

namespace platform {

class AnsiConsole {
public:
    explicit AnsiConsole(TextScreen& screen);

    void write(std::string_view bytes);
    void put(std::uint8_t byte);

    std::uint8_t attr() const { return attr_; }
    void set_attr(std::uint8_t a);  // as if set by SGR; reverse and conceal off
    bool wraps() const { return wrap_; }  // ESC [ ? 7 h / l
    // Last row (0-based) that a line feed scrolls at; the rows below it are
    // left alone by scrolling. Default: the screen's last row.
    void set_scroll_bottom(int row);
    int scroll_bottom() const;
    // Called for BEL (7); none by default.
    void set_bell(std::function<void()> fn) { bell_ = std::move(fn); }
    // Back to the start state: attribute 07, no half-read sequence, wrap on.
    void reset();

private:
    void csi_byte(std::uint8_t b);
    void control(std::uint8_t b);
    void printable(std::uint8_t b);
    void printable_run(const std::uint8_t* p, std::size_t n);
    static bool plain(std::uint8_t b) { return b >= 0x20; }
    void line_feed();
    void dispatch(std::uint8_t final_byte);
    int param(int i, int dflt) const;
    void sgr();

    TextScreen& s_;
    std::uint8_t attr_ = 0x07;
    bool wrap_ = true;
    int scroll_bottom_ = -1;
    int saved_col_ = 0, saved_row_ = 0;
    enum class State { Ground, Escape, Csi } state_ = State::Ground;
    static constexpr int max_params = 16;
    int params_[max_params] = {};
    int nparams_ = 0;
    bool private_ = false;
    bool bad_ = false;
    bool in_quote_ = false;
    int seq_len_ = 0;
    std::uint8_t fg_ = 7, bg_ = 0;
    bool bold_ = false, blink_ = false, reversed_ = false, concealed_ = false;
    std::function<void()> bell_;
};

}  // namespace platform
