/*
 * Blanks control bytes in texts and brings names to one comparable form, both by the byte test
 * is_text_control.
 */
#include "shared/names.h"

namespace bb {

std::string without_controls(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (is_text_control(static_cast<unsigned char>(c))) c = ' ';
    return out;
}

std::string name_form(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool space = false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || is_text_control(c)) {
            // A space is only noted here and written before the next kept byte, so runs at either
            // end leave nothing.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : ch;
    }
    return out;
}

bool in_name_form(std::string_view name) { return name_form(name) == name; }

}  // namespace bb
