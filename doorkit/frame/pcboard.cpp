/*
 * Defines the global caller, user and board images and gives the functions around them fixed
 * results. The loaders report failure with false or -1, the savers and loggers do nothing, and no
 * file is read or written.
 */
#include "doorkit/frame/pcboard.h"

namespace kit {

PcboardSys pcb_sys;
UsersRecord user_rec;
PcbDat pcb_dat;
bb::PString<254> caller_log_name;

bool PcboardSys::valid() const { return true; }
// Keeps bytes 0 to 8 and blanks the rest.
void PcboardSys::blank_caller() {
    for (std::size_t i = 9; i < size; ++i) bytes[i] = ' ';
}

void read_pcboard_sys() {}
bool load_pcboard_sys_image() { return false; }
void read_pcboard_dat() {}
bool parse_pcboard_dat(const std::string&) { return false; }
void read_user_record() {}
int load_user_record(int) { return -1; }
void save_user_record(int) {}
void write_pcboard_sys(bool) {}
void derive_caller_data() {}
void log_line(std::string_view) {}
void log_message(std::string_view, bool) {}
std::uint16_t bytes_left_k() { return 0; }
std::int16_t effective_security_level() { return 0; }
std::string trimmed(std::string_view s) { return std::string(s); }
std::string macro_value(std::string_view) { return {}; }

}  // namespace kit
