// A caller as the sysop's console shows it: PCBOARD.SYS, USERS and
// PCBOARD.DAT fields of a fixture caller, and readers for the status rows.
#pragma once
#include <string>

#include "io_fixture.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/status_line.h"

namespace iotest {

// The characters of cells first..last (1-based columns) of a row.
inline std::string cells(int row1, int first, int last) {
    return row(row1).substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

// One hex digit pair per cell: "70" for status text, "0F" for the node.
inline std::string attrs(int row1, int first, int last) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int c = first; c <= last; ++c) {
        auto a = platform::screen().at(c - 1, row1 - 1).attr;
        out += hex[a >> 4];
        out += hex[a & 15];
        out += ' ';
    }
    return out;
}

inline std::string repeat_attr(const std::string& a, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += a + " ";
    return out;
}

class ConsoleTest : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        kit::door().connect_speed = "2400";
        kit::pcb_sys().set_text(kit::PcboardSys::o_error_corrected, 2, "-1");
        kit::door().full_name = "JOHN DOE";
        kit::door().program_name = "Brainbrawl 2.0";
        kit::pcb_sys().set_time_on("09:41");
        kit::pcb_sys().set_next_call_flag(' ');
        kit::door().security_level = 20;
        auto& u = kit::user_rec();
        u.fill(' ');
        u.set_text(kit::UsersRecord::o_city, 24, "SPRINGFIELD, IL");
        u.set_text(49, 12, "SWORDFISH");   // the password field
        u.set_text(kit::UsersRecord::o_data_phone, 13, "555-123-4567");
        u.set_text(kit::UsersRecord::o_home_phone, 13, "555-765-4321");
        u.set_date_last_on("261221");
        u.set_i16(kit::UsersRecord::o_times_on, 5);
        u.set_i16(kit::UsersRecord::o_up_files, 3);
        u.set_i16(kit::UsersRecord::o_dl_files, 7);
        u.set_text(kit::UsersRecord::o_comment1, 30, "Plays trivia");
        u.set_text(kit::UsersRecord::o_comment2, 30, "Knows the sysop");
        u.set_text(kit::UsersRecord::o_exp_date, 6, "271231");
        u.set_u8(kit::UsersRecord::o_last_conference, 0);
        for (std::size_t i = 0; i < 8; ++i) {
            u.set_u8(kit::UsersRecord::o_dl_bytes + i, 0);
            u.set_u8(kit::UsersRecord::o_ul_bytes + i, 0);
        }
        kit::pcb_dat().networked = false;
        kit::pcb_dat().node_number = "3";
    }

    void init_rows() {
        kit::set_cursor(1, 1);
        kit::init_status_line();
    }
};

}  // namespace iotest
