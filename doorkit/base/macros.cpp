/*
 * Replaces tokens such as $NAME$ in a text with their current values. expand_macros goes through
 * macro_tokens in order, asks macro_value for each value and splices it in, marking the bytes that
 * came from a value so they are not expanded again. macro_value reads the door settings, the
 * PCBoard images and the two parameters kept here at the moment of the call, so these must be set
 * before the text is expanded.
 */
#include "doorkit/base/macros.h"

#include <algorithm>
#include <array>
#include <string>

#include "doorkit/base/allowances.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "shared/names.h"

namespace kit {

namespace {

bb::PString<65> text_param;
std::uint16_t number_param = 0;

}  // namespace

const bb::PString<65>& macro_text_param() { return text_param; }
std::uint16_t macro_number_param() { return number_param; }
void set_macro_text_param(std::string_view text) { text_param = text; }
void set_macro_number_param(std::uint16_t number) { number_param = number; }
void reset_macro_params() {
    text_param = "";
    number_param = 0;
}

namespace {
// Not touched by reset_macro_params, so a registered reader stays in place across a reset.
PortNumber port_number = nullptr;
}  // namespace

void set_port_number(PortNumber number) { port_number = number; }

// The match is exact and case-sensitive. A new token needs a line here and an entry in
// macro_tokens, because expand_macros searches only for what that array lists.
std::string macro_value(std::string_view t) {
    if (t == "$3$") return text_param.str();
    if (t == "$4$") return "";
    if (t == "$5W$") return word_text(number_param);
    if (t == "$6W$" || t == "$7L$" || t == "$8S$") return "0";
    if (t == "$C$") return pcb_sys().connect_speed();
    if (t == "$B$") return pcb_sys().opening_speed();
    // The null test comes before the call, and no_caller gives 0 even when a reader is registered.
    if (t == "$N$") return int_text(static_cast<std::int16_t>(door().no_caller || !port_number ? 0 : port_number()));
    if (t == "$R$") return door().result_file.str();
    if (t == "$@$") return "@" + door().system_dir.str() + "\\$DOOR.NAM";
    if (t == "$FIRST$" || t == "@FIRST@") return door().first_name.str();
    if (t == "$SCRATCH$") return door().scratch_file.str();
    if (t == "$MAIL$") return door().mail_file.str();
    if (t == "$SYSOP$") return pcb_dat().sysop_name.str();
    if (t == "$NAME$" || t == "@USER@") return door().full_name.str();
    if (t == "$CONF$") return word_text(user_rec().conf_macro());
    if (t == "$TIME$" || t == "@TIMELEFT@") return int_text(pcb_sys().minutes_left());
    if (t == "$NODE$") return pcb_dat().node_number.str();
    if (t == "@BOARDNAME@") return pcb_dat().board_name.str();
    // The limit is a signed 16-bit count of K, so its largest value, 32767, becomes 33553408 and
    // fits in 32 bits.
    if (t == "@BYTELIMIT@") return long_text(static_cast<std::int32_t>(pcb_sys().download_limit_k()) * 1024);
    if (t == "@BYTESLEFT@") return long_text(static_cast<std::int32_t>(bytes_left_k()) * 1024);
    if (t == "@CITY@") return user_rec().city();
    if (t == "@DATAPHONE@") return user_rec().data_phone();
    if (t == "@DAYBYTES@") return mbf_double_text(user_rec().bytes_today_mbf());
    if (t == "@DLBYTES@") return mbf_double_text(user_rec().dl_bytes_mbf());
    if (t == "@DLFILES@") return int_text(user_rec().dl_files());
    if (t == "@EXPDATE@") return yymmdd_to_display(user_rec().exp_date());
    if (t == "@HOMEPHONE@") return user_rec().home_phone();
    if (t == "@INCONF@") return "";
    if (t == "@LASTDATEON@") return yymmdd_to_display(user_rec().date_last_on());
    if (t == "@LASTTIMEON@") return user_rec().time_last_on();
    if (t == "@NUMCALLS@") return "{numcalls}";
    if (t == "@NUMTIMESON@") return int_text(user_rec().times_on());
    if (t == "@SECURITY@") return int_text(effective_security_level());
    if (t == "@SYSDATE@") return date_mmddyy();
    if (t == "@SYSTIME@") return time_hhmm();
    if (t == "@TIMELIMIT@") return int_text(pcb_sys().time_limit());
    if (t == "@TIMEUSED@") return int_text(minutes_used());
    if (t == "@UPBYTES@") return mbf_double_text(user_rec().ul_bytes_mbf());
    if (t == "@UPFILES@") return int_text(user_rec().up_files());
    return "";
}

void expand_macros(std::string& text) {
    if (text.find_first_of("$@") == std::string::npos) return;
    // With the text at 255 and values cut to 65, replacing a three-character token peaks at 255 -
    // 3 + 65 = 317, inside from_value's 512 entries.
    if (text.size() > 255) text.resize(255);
    // Which bytes came from a value put in. A token is looked for only in
    // the text it was written in: a name or a city holding "@HOMEPHONE@"
    // shows as those letters, not as the viewer's phone number.
    std::array<bool, 512> from_value{};
    for (std::string_view token : macro_tokens) {
        token = token.substr(0, 65);
        // No value of the kit's holds a control; one from a board's file
        // that did would reach the caller's terminal as a command.
        const std::string value = bb::without_controls(macro_value(token).substr(0, 65));
        std::size_t from = 0;
        // Each token is replaced at most ten times. Only a replacement raises the count, so
        // matches refused below do not use it up.
        for (int i = 0; i < 10;) {
            const std::size_t p = text.find(token, from);
            if (p == std::string::npos) break;
            bool written = true;
            for (std::size_t k = p; k < p + token.size(); ++k) written = written && !from_value[k];
            if (!written) {
                // Step one byte, not a whole token, because a written token may overlap the
                // refused one. In "$C$C$" whose first $ came from a value, the match at 0 is
                // refused and the one at 2 is taken.
                from = p + 1;
                continue;
            }
            const auto at = [&](std::size_t k) { return from_value.begin() + static_cast<std::ptrdiff_t>(k); };
            // The marks behind the token must shift just as text.replace will shift the bytes, and
            // while text.size() is still the old length. A 5-character value for a 3-character
            // token at 2 in a 10-byte text moves marks 5..9 to 7..11. Growing copies from the back
            // and shrinking from the front, so no mark is overwritten before it is read.
            const std::size_t tail_end = p + value.size() + (text.size() - p - token.size());
            if (value.size() > token.size())
                std::copy_backward(at(p + token.size()), at(text.size()), at(tail_end));
            else if (value.size() < token.size())
                std::copy(at(p + token.size()), at(text.size()), at(p + value.size()));
            std::fill_n(from_value.begin() + static_cast<std::ptrdiff_t>(p), value.size(), true);
            text.replace(p, token.size(), value);
            if (text.size() > 255) text.resize(255);
            from = 0;
            ++i;
        }
    }
}

}  // namespace kit
