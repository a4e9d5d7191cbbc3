/*
 * Runs a full-screen entry form whose fields are shaped by masks. The calls come in order:
 * IO_SetFields makes the fields, IO_DefineStr and IO_DefineMsg describe them, IO_EditFields
 * handles keys until the form is done, and IO_ResetFields frees it. One form exists at a time, and
 * its state lives in field_unit, with the screen cells under the current message in strip. Each
 * key goes through handle_key, which edits the caller's string in place or moves to another field,
 * and the loop then redraws the current field. Misuse of the calls ends the program through
 * io_fatal.
 */
#include "maint/field_entry.h"

#include <array>
#include <cstdlib>
#include <new>

#include "maint/line_editor.h"
#include "maint/screen_toolkit.h"
#include "maint/sysop_wait.h"
#include "platform/keyboard.h"
#include "platform/renderer.h"
#include "platform/speaker.h"
#include "platform/text_screen.h"
#include "platform/wait.h"

namespace maint {

FieldUnit field_unit;

namespace {

FieldUnit& u = field_unit;

// The screen under the current field's message, for the running form.
struct SavedStrip {
    // True while cells hold what a message covers; without it hide_message does nothing.
    bool saved = false;
    int left = 0, row = 0, right = 0;
    std::array<std::uint16_t, 512> cells{};
};
SavedStrip strip;

// These four are placeholders, each taking one typed character. Any other mask character is a
// literal: it is shown but is not part of the text.
bool is_mask_char(char c) { return c == '#' || c == '@' || c == '*' || c == '!'; }

bool mask_has_literal(const InputField& f) {
    for (char c : f.mask.view())
        if (!is_mask_char(c)) return true;
    return false;
}

// The mask character at a screen column of the field, or 0 outside the mask.
char mask_at(const InputField& f, int col) {
    // Turns a screen column into a 1-based mask position: with the field at x = 10, column 12 is
    // position 3.
    const int pos = col - f.x + 1;
    if (pos < 1 || pos > static_cast<int>(f.mask.size())) return 0;
    return f.mask[pos - 1];
}

// A field that was never declared edits nothing.
bb::PString<255>& text_of(InputField& f) {
    // One shared empty string, wiped at each call, so nothing typed into such a field is kept.
    static bb::PString<255> none;
    if (f.target) return *f.target;
    none = "";
    return none;
}

std::string uncut(const bb::PString<255>& s) { return s.str(); }

void insert_char(InputField& f, int pos, char c) {
    std::string t = uncut(text_of(f));
    // pos counts from 1. A position past the end is pulled back to it, so the character is
    // appended and no gap is filled.
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(pos - 1), t.size());
    t.insert(t.begin() + static_cast<long>(at), c);
    text_of(f) = t;
}

void delete_char(InputField& f, int pos) {
    std::string t = uncut(text_of(f));
    // Outside the text nothing is removed. Overtyping relies on this: at the end of the text the
    // delete does nothing and the insert appends.
    if (pos >= 1 && static_cast<std::size_t>(pos) <= t.size()) {
        t.erase(static_cast<std::size_t>(pos - 1), 1);
        text_of(f) = t;
    }
}

void cursor_right(InputField& f) {
    // The cursor may stand one past the last character, where the next one is typed, but not past
    // the last placeholder.
    if (f.cursor_pos > text_of(f).size() || f.cursor_pos >= f.max_len) return;
    ++f.cursor_pos;
    // cursor_pos counts text characters and cursor_col screen columns, so the column also steps
    // over literals. With mask "##/##" at x = 10 and "12" typed, going from position 2 to 3 moves
    // the column from 11 over the slash at 12 to 13. The width test ends the loop when no
    // placeholder follows.
    do ++f.cursor_col;
    while (!is_mask_char(mask_at(f, f.cursor_col)) && f.cursor_col - f.x + 1 < static_cast<int>(f.mask.size()));
}

// The mirror of cursor_right: in the same field, going from position 3 back to 2 takes the column
// from 13 to 11.
void cursor_left(InputField& f) {
    if (f.cursor_pos < 2) return;
    --f.cursor_pos;
    do --f.cursor_col;
    while (!is_mask_char(mask_at(f, f.cursor_col)) && f.cursor_col > f.x);
}

// Fields count columns and rows from 1, the screen from 0.
void place_cursor(const InputField& f) { platform::screen().set_cursor(f.cursor_col - 1, f.y - 1); }

void show_message(InputField& f) {
    // A column past 80 means the field has no message; IO_DefineMsg accepts none that large.
    if (f.msg_x > 80) return;
    const int len = static_cast<int>(f.message.size());
    // Column 0 asks for centring. A message of 20 characters starts at (80 - 20) / 2 = 30, and one
    // too long for the row starts at 1. The result is stored in the field, so it is worked out
    // only once.
    if (f.msg_x == 0) f.msg_x = static_cast<std::uint8_t>(std::max(1, (80 - len) / 2));
    strip.left = f.msg_x;
    strip.row = f.msg_y;
    strip.right = f.msg_x + len;
    // The cells are saved before the message is written over them. There is room for one strip, so
    // an earlier message must be hidden first or what it covered is lost.
    save_screen_strip(strip.left, strip.row, strip.right, strip.row, strip.cells.data());
    strip.saved = true;
    write_at(f.msg_x, f.msg_y, u.message.fg, u.message.bg, f.message.view());
}

void hide_message() {
    if (!strip.saved) return;
    restore_screen_strip(strip.left, strip.row, strip.right, strip.row, strip.cells.data());
    strip.saved = false;
}

void go_to_field(int target, std::int16_t& status) {
    // The old field is redrawn in its inactive colours and its message taken away while
    // current_field still names it.
    draw_field(u.current_field, false);
    hide_message();
    // A link of 0 leads out of the form and counts as finishing it, with status 0.
    if (target == 0) {
        u.done = true;
        status = 0;
        return;
    }
    u.current_field = static_cast<std::uint8_t>(target);
    // Insert mode does not carry over to the next field; the cursor shape has to change back with
    // it.
    if (u.insert_mode) {
        u.insert_mode = false;
        cursor_normal();
    }
    draw_field(target, true);
    show_message(*u.fields[target]);
    place_cursor(*u.fields[target]);
    field_click();
}

// Position and column go home together, as they must always describe the same character.
void clear_field(InputField& f) {
    text_of(f) = "";
    f.cursor_col = f.home_col;
    f.cursor_pos = 1;
}

void typed_char(InputField& f, char c) {
    const char m = mask_at(f, f.cursor_col);
    // Raised to upper case before the test and the insert, so the text itself holds the capital.
    if (m == '!' && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool ok = false;
    switch (m) {
    // Characters are judged one at a time, so "1-2e" gets through; whether the whole is a number
    // is for the caller to find out.
    case '#': ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E'; break;
    case '@':
        ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == ',' || c == '.' ||
             c == ';' || c == ':';
        break;
    case '*':
    case '!': ok = true; break;
    default: break;
    }
    if (!ok) {
        field_click();
        return;
    }
    if (u.insert_mode) {
        // Inserting needs a free placeholder. Overtyping does not, since it removes the character
        // under the cursor first and the length stays the same.
        if (text_of(f).size() >= f.max_len) {
            field_click();
            return;
        }
    } else {
        delete_char(f, f.cursor_pos);
    }
    insert_char(f, f.cursor_pos, c);
    cursor_right(f);
}

// Acts on one key. f is the field that was current on entry; after go_to_field the current one may
// be another, so the caller looks it up again. Escape ends the form with status 1 where it is
// allowed, End with status 0.
void handle_key(std::uint8_t key, std::int16_t& status) {
    InputField& f = *u.fields[u.current_field];
    switch (key) {
    case keycode::esc:
    case keycode::mouse_right_button:
        if (u.escape_allowed) {
            u.done = true;
            status = 1;
        } else {
            field_click();
        }
        break;
    case keycode::end:
        u.done = true;
        status = 0;
        break;
    case keycode::tab:
    case keycode::enter:
    case keycode::ctrl_right:
    case keycode::mouse_right:
    case keycode::mouse_left_button: go_to_field(f.next_field, status); break;
    case keycode::shift_tab:
    case keycode::ctrl_left:
    case keycode::mouse_left: go_to_field(f.back_field, status); break;
    case keycode::up:
    case keycode::mouse_up: go_to_field(f.up_field, status); break;
    case keycode::down:
    case keycode::mouse_down: go_to_field(f.down_field, status); break;
    case keycode::backspace:
        if (f.cursor_pos > 1) {
            // Steps back first and then deletes at the new position: with "AB" and the cursor at
            // 3, it moves to 2 and removes B.
            cursor_left(f);
            delete_char(f, f.cursor_pos);
        }
        break;
    case keycode::del:
        // In a mask with literals a space fills the end of the gap: "1234" in "##/##" with the
        // cursor at 1 becomes " 234", so 3 and 4 stay behind the slash. Without literals the rest
        // closes up.
        delete_char(f, f.cursor_pos);
        // keeps later characters under their literals
        if (mask_has_literal(f)) insert_char(f, f.cursor_pos, ' ');
        break;
    case keycode::left: cursor_left(f); break;
    case keycode::right: cursor_right(f); break;
    case keycode::alt_d: clear_field(f); break;
    case keycode::alt_e:
        // The message has to go while its saved cells are still in strip, because showing the one
        // of field 1 overwrites them. The loop in IO_EditFields then draws field 1 as active and
        // places the cursor.
        hide_message();
        for (int i = 1; i <= u.field_count; ++i) clear_field(*u.fields[i]);
        draw_all_fields();
        u.current_field = 1;
        show_message(*u.fields[1]);
        break;
    case keycode::ins:
        u.insert_mode = !u.insert_mode;
        if (u.insert_mode) cursor_insert();
        else cursor_normal();
        break;
    default:
        if (key >= 32 && key <= 126) typed_char(f, static_cast<char>(key));
        else field_click();
        break;
    }
}

}  // namespace

// On a monochrome screen, swaps the default colours for grey and black, with the active field in
// reverse. On other screens the defaults stay.
void field_entry_startup() {
    if (video_segment == mono_segment) {
        u.active = {0, 7};
        u.inactive = {7, 0};
        u.message = {15, 0};
    }
}

std::string io_fatal_message(int code, long n) {
    const std::string num = std::to_string(n);
    switch (code) {
    case 1: return "Fatal Error 1: Invalid value of " + num + " in IO_SetFields with a MaxInputFields of 40";
    case 2: return "Fatal Error 2 : Insufficient Memory on Heap. Available " + num + ". Required 528";
    case 3: return "Fatal Error 3 : Define IO_Setfields before IO_DefineStr";
    case 4: return "Fatal Error 4 : IO_DefineStr ID: " + num + " out of range";
    case 5: return "Fatal Error 5 : Invalid exit field defined in IO_DefinStr ID: " + num;
    case 6: return "Fatal Error 6 : Invalid X or Y value defined in IO_DefineStr ID: " + num;
    case 7: return "Fatal Error 7 : Define IO_Setfields before IO_DefineMsg";
    case 8: return "Fatal Error 8 : IO_DefineMsg ID: " + num + " out of range";
    case 9: return "Fatal Error 9 : Invalid X or Y value defined in IO_DefineMsg ID: " + num;
    case 10: return "Fatal Error 10 : Only use IO_ResetFields after IO_Setfields";
    case 11: return "Fatal Error 11 : IO_Setfields already operative, reset with IO_Resetfields";
    default: return "Aborting";
    }
}

// Does not return, and the checks in the functions below depend on that: they go on as if the
// value were good. std::exit runs the atexit handlers but destroys no local objects of the
// callers.
void io_fatal(int code, long number) {
    write_at(1, 12, 0, 7, io_fatal_message(code, number));
    // The key stays unread: it only lets the sysop read the message.
    while (!crt_keypressed()) wait_for_sysop(-1);
    platform::console_close();
    std::exit(0);
}

void IO_SetFields(std::uint8_t count) {
    if (u.operative) io_fatal(11);
    if (count < 1 || count > MaxInputFields) io_fatal(1, count);
    // Runs from 0 to count, so count + 1 fields are made. Ids start at 1 and 0 stands for leaving
    // the form, so slot 0 is never edited. IO_ResetFields frees the same range.
    for (int i = 0; i <= count; ++i) {
        u.fields[i] = new (std::nothrow) InputField();
        if (!u.fields[i]) io_fatal(2, 0);
    }
    u.field_count = count;
    u.operative = true;
}

void IO_DefineStr(std::uint8_t id, std::uint8_t up, std::uint8_t down, std::uint8_t back,
                  std::uint8_t next, std::uint8_t x, std::uint8_t y, bb::PString<255>& text,
                  std::string_view mask) {
    if (!u.operative) io_fatal(3);
    if (id == 0 || id > u.field_count) io_fatal(4, id);
    // A link may be 0, which leaves the form, or the id of an existing field. go_to_field uses it
    // as an index without another test.
    if (up > u.field_count || down > u.field_count || back > u.field_count || next > u.field_count)
        io_fatal(5, id);
    if (x < 1 || x > 80 || y < 1 || y > 25) io_fatal(6, id);
    InputField& f = *u.fields[id];
    f.up_field = up;
    f.down_field = down;
    f.back_field = back;
    f.next_field = next;
    f.x = x;
    f.y = y;
    // Only the address is kept, so the string must outlive the form, and edits reach it at once.
    f.target = &text;
    f.mask = mask;
    int count = 0, first = 0;
    // Counts the placeholders, which gives the longest text, and finds the first, where the cursor
    // starts. "(###) ###" at x = 10 holds 6 characters and has its home column at 10 + 2 - 1 = 11.
    for (std::size_t i = 0; i < f.mask.size(); ++i) {
        if (!is_mask_char(f.mask[i])) continue;
        ++count;
        if (first == 0) first = static_cast<int>(i) + 1;
    }
    f.max_len = static_cast<std::uint8_t>(count);
    f.cursor_col = f.home_col = static_cast<std::uint16_t>(x + first - 1);
}

void IO_DefineMsg(std::uint8_t id, std::uint8_t x, std::uint8_t y, std::string_view message) {
    if (!u.operative) io_fatal(7);
    if (id == 0 || id > u.field_count) io_fatal(8, id);
    // Unlike a field, a message may have x = 0, which show_message takes as a request to centre
    // it.
    if (x > 80 || y < 1 || y > 25) io_fatal(9, id);
    InputField& f = *u.fields[id];
    f.message = message;
    f.msg_x = x;
    f.msg_y = y;
}

void IO_ResetFields() {
    if (!u.operative) io_fatal(10);
    // Frees the fields and puts the settings back to their starting values, so escape and beep
    // must be set again for the next form. The colours are kept. The caller's strings are not
    // touched.
    for (int i = 0; i <= u.field_count; ++i) {
        delete u.fields[i];
        u.fields[i] = nullptr;
    }
    u.operative = false;
    u.field_count = 0;
    u.escape_allowed = false;
    u.drawn = false;
    u.click_enabled = true;
    u.insert_mode = false;
    u.current_field = 1;
}

void IO_SetColors(std::uint8_t active_fg, std::uint8_t active_bg, std::uint8_t inactive_fg,
                  std::uint8_t inactive_bg, std::uint8_t message_fg, std::uint8_t message_bg) {
    u.active = {active_fg, active_bg};
    u.inactive = {inactive_fg, inactive_bg};
    u.message = {message_fg, message_bg};
}

void IO_AllowEscape(bool allowed) { u.escape_allowed = allowed; }
// Off silences the tone only; the pause in field_click remains.
void IO_SetBeep(bool enabled) { u.click_enabled = enabled; }

std::string field_text(const InputField& f) {
    std::string out;
    std::string_view text = f.target ? f.target->view() : std::string_view{};
    int literals = 0;
    for (std::size_t i = 0; i < f.mask.size(); ++i) {
        const char m = f.mask[i];
        if (!is_mask_char(m)) {
            ++literals;
            out += m;
            continue;
        }
        // Literals passed so far are taken off to get the text position. Mask "##/##" with text
        // "123" gives "12/3_": the slash is at 2, so index 3 reads text[2] and index 4 finds
        // nothing and shows an underscore.
        const std::size_t k = i - literals;   // 0-based text position
        out += k < text.size() ? text[k] : '_';
    }
    return out;
}

void draw_field(int id, bool active) {
    // An id that is out of range or has no field is passed over without an error.
    if (id < 1 || id > u.field_count || !u.fields[id]) return;
    const InputField& f = *u.fields[id];
    const FieldColours c = active ? u.active : u.inactive;
    write_at(f.x, f.y, c.fg, c.bg, field_text(f));
}

void draw_all_fields() {
    for (int i = 1; i <= u.field_count; ++i) draw_field(i, false);
    u.drawn = true;
}

void field_click() {
    if (u.click_enabled) platform::sound(750);
    // Holds up the program for 150 ms each time, with or without the tone.
    platform::sleep_ms(150);
    platform::nosound();
}

// Runs the form until a key ends it: status is 0 when it was finished and 1 when it was escaped or
// no form exists. Since typing changes the caller's strings directly, escape does not bring back
// the old text; a caller that wants it must keep a copy.
void IO_EditFields(std::int16_t& status) {
    // Without a form there is nothing to edit and nothing to save.
    if (!u.operative) {
        status = 1;
        return;
    }
    // Escape and End leave the message up and its strip saved. Forgetting it here keeps a later
    // run from putting back cells of an older screen.
    strip.saved = false;
    if (!u.drawn) draw_all_fields();
    InputField& cur = *u.fields[u.current_field];
    draw_field(u.current_field, true);
    show_message(cur);
    place_cursor(cur);
    u.done = false;
    do {
        handle_key(read_form_key(), status);
        // The field is looked up again after each key, because handle_key may have changed
        // current_field; cur is good only for the first drawing.
        draw_field(u.current_field, true);
        place_cursor(*u.fields[u.current_field]);
    } while (!u.done);
}

}  // namespace maint
