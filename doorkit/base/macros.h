// The kit's macro tokens ("$NAME$", "@SYSDATE@", ...): their values from
// the caller data, and their replacement in a text to be shown.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/pstring.h"

namespace kit {

// Macro parameters "$3$" and "$5W$", set just before a text that holds them
// is shown.
const bb::PString<65>& macro_text_param();
std::uint16_t macro_number_param();
void set_macro_text_param(std::string_view text);   // cut to 65
void set_macro_number_param(std::uint16_t number);
void reset_macro_params();

// The value of one macro token, computed now; empty for a text that is not
// one of the kit's tokens.
std::string macro_value(std::string_view token);
// $N$'s COM port number (1..3, 0 for none) comes from the line driver,
// which registers how it is read; none registered: 0.
using PortNumber = int (*)();
void set_port_number(PortNumber number);
// Replaces the kit's $...$ and @...@ tokens in place; the result is cut to 255.
void expand_macros(std::string& text);
template <std::size_t N>
void expand_macros(bb::PString<N>& text) {
    std::string s = text.str();
    expand_macros(s);
    text = s;
}
inline constexpr std::array<std::string_view, 44> macro_tokens = {
    "$3$", "$4$", "$5W$", "$6W$", "$7L$", "$8S$", "$C$", "$B$", "$N$", "$R$", "$@$",
    "$FIRST$", "$SCRATCH$", "$MAIL$", "$SYSOP$", "$NAME$", "$CONF$", "$TIME$", "$NODE$",
    "@BOARDNAME@", "@BYTELIMIT@", "@BYTESLEFT@", "@CITY@", "@DATAPHONE@", "@DAYBYTES@",
    "@DLBYTES@", "@DLFILES@", "@EXPDATE@", "@FIRST@", "@HOMEPHONE@", "@INCONF@",
    "@LASTDATEON@", "@LASTTIMEON@", "@NUMCALLS@", "@NUMTIMESON@", "@SECURITY@",
    "@SYSDATE@", "@SYSTIME@", "@TIMELEFT@", "@TIMELIMIT@", "@TIMEUSED@", "@UPBYTES@",
    "@UPFILES@", "@USER@",
};

}  // namespace kit
