#pragma once
// The kit's small shared routines: counted-text helpers, number texts with
// fixed widths, PCBoard's BASIC number fields, date and time texts, delays
// that give time away, and saved strings. Every text result states its
// longest length; a longer result is cut from the right.
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/pstring.h"
#include "shared/real6.h"

namespace kit {

void upcase_text(std::string& text);     // a-z to A-Z only
void trim_right(std::string& text);      // drops trailing codes <= 32
void trim_left(std::string& text);       // drops leading codes <= 32
template <std::size_t N> void upcase_text(bb::PString<N>& t) { std::string s = t.str(); upcase_text(s); t = s; }
template <std::size_t N> void trim_right(bb::PString<N>& t) { std::string s = t.str(); trim_right(s); t = s; }
template <std::size_t N> void trim_left(bb::PString<N>& t) { std::string s = t.str(); trim_left(s); t = s; }

std::string join_path(std::string_view directory, std::string_view name);            // 50, upper case
std::string make_name(std::string_view prefix, std::string_view middle, std::string_view suffix);  // 50
// Fills width bytes with spaces, then the start of text (at most 128) over them.
void fixed_field(char* field, std::size_t width, std::string_view text);
int char_pos(char c, std::string_view text);                   // 1-based, 0 absent
void replace_text(std::string& text, std::string_view token, std::string_view value);  // 255
std::string pad_to_width(std::string_view text, int width);    // exactly width (<= 80)
bool bit_set(unsigned value, unsigned mask);
bool env_is_on(const char* name);

std::string int_text(std::int16_t v);     // 8
std::string word_text(std::uint16_t v);   // 8
std::string long_text(std::int32_t v);    // 8: longer numbers keep their first 8 characters
std::string real_text(double v, int width, int decimals);   // 20
std::string hex4_text(std::uint16_t v);
std::string two_digits(int n);            // n mod 100, two digits

// The digits of the text read as a decimal number, other characters ignored;
// no digits give 0, more than the type holds gives its largest value.
std::int32_t digits_value(std::string_view text);
std::int16_t digits_value_int(std::string_view text);
std::uint16_t digits_value_word(std::string_view text);

// PCBoard's Microsoft BASIC single (4 bytes) and double (8 bytes) fields.
bb::Real6 mbf_single_to_real(const std::uint8_t* four);
bb::Real6 mbf_double_to_real(const std::uint8_t* eight);
std::int32_t mbf_double_trunc(const std::uint8_t* eight);
std::string mbf_single_text(const std::uint8_t* four);    // 10
std::string mbf_double_text(const std::uint8_t* eight);   // 10
std::string mbf_double_k_text(const std::uint8_t* eight); // 8: kilobytes

// Date and time texts from the clock.
std::string day_text();
std::string month_text();
std::string year_text();
std::string date_mmddyy();                       // 12-21-89
std::string date_yymmdd();                       // 891221
std::string yymmdd_to_display(std::string_view yymmdd);  // 891221 -> 12-21-89
std::string time_hhmm();                         // 09:05
std::int16_t minute_of_day();
std::int32_t seconds_of_day();
std::int32_t msec_of_day();

// Waits until the time of day is past start + ms, or has gone below the
// start (midnight). Sleeps through the platform wait, so it costs no CPU.
void delay_ms(std::int32_t ms);
// Lets others run while the door waits: blocks in the platform wait for
// up to one timer tick (55 ms), less when an input source becomes ready.
void give_up_time_slice();

// Saved strings: a heap block of length + 2 bytes, the counted string and a
// trailer byte equal to the length. nullptr: nothing saved.
using SavedString = std::uint8_t*;
void savestr(SavedString& p, std::string_view text);
// A block whose trailer no longer matches has been overwritten: run-time error 200.
void free_saved_string(SavedString& p);
void append_saved_string(SavedString& p, std::string_view text);
std::string saved_text(const SavedString& p);

}  // namespace kit
