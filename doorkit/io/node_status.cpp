#include "doorkit/io/node_status.h"

#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/readers.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/paging.h"
#include "shared/names.h"

namespace kit {

namespace {

// Chat requests from other nodes, looked for at the start of a line input.
struct NodeStatusState {
    std::int32_t last_check = 0;   // seconds of the day
    bool chat_requests = true;     // off after the first announcement
};

NodeStatusState st;

}  // namespace

void reset_node_status_state() { st = NodeStatusState{}; }

bool chat_requests_on() { return st.chat_requests; }

namespace {

constexpr std::uint16_t reader_capacity = 20;

struct NodeRecord {
    char bytes[node_record_size];
    bool empty() const { return bytes[2] == ' '; }
    std::string field(std::size_t offset, std::size_t width) const {
        std::string s(bytes + offset, width);
        trim_right(s);
        return s;
    }
    // What another node's caller chose is shown to this one: no control
    // byte, and the name in PCBoard's form.
    std::string node_number() const { return bb::without_controls(std::string_view(bytes + 2, 2)); }
    std::string name() const { return bb::name_form(std::string_view(bytes + 4, 25)); }
    std::string city() const { return bb::without_controls(field(29, 24)); }
};

bool open_node_file(RecordReader& r) {
    if (pcb_dat().node_status_path.empty()) return false;
    record_open(r, pcb_dat().node_status_path.view(), reader_capacity, node_record_size);
    return !reader_status();
}

bool next_record(RecordReader& r, NodeRecord& rec) {
    record_read(r, rec.bytes);
    return !reader_status();
}

}  // namespace

std::string node_status_text(char letter) {
    // Stands for letters without a case below, among them the digits of a node being called.
    const char* text = "Chatting with Node ";
    switch (letter) {
        case ' ': text = "No Caller this Node"; break;
        case 'A': text = "Available for Chat"; break;
        case 'D': text = "Out of Code in Door"; break;
        case 'L': text = "Auto Logoff Pending"; break;
        case 'R': text = "Chat Request Sent"; break;
        case 'U': text = "Unavailable for Chat"; break;
        case 'T': text = "Transferring a File"; break;
        case 'E': text = "Entering a Message"; break;
        case 'G': text = "Chatting with Group"; break;
        case 'X': text = "Drop to DOS Pending"; break;
        default: break;
    }
    return pad_to_width(text, 21);
}

void node_status_list() {
    RecordReader r;
    if (!open_node_file(r)) return;
    display_newline();
    display_line("Node          Status                     Caller");
    display_line("----   ---------------------   -------------------------");
    NodeRecord rec;
    while (next_record(r, rec)) {
        // After a stop the rest is still read, but nothing more is shown.
        if (rec.empty() || more_check()) continue;
        display_space();
        // The record's texts are values, not texts of the kit's: shown
        // as they are, no token in them expanded.
        display_text(color_red());
        display_text(rec.node_number());
        display_spaces(4);
        show_green(node_status_text(rec.bytes[0]));
        display_spaces(3);
        display_text(color_cyan());
        display_text(rec.name());
        if (rec.bytes[29] != ' ') display_text(" - " + rec.city());
        clear_to_eol();
        display_newline();
    }
    record_close(r);
}

void check_chat_request() {
    if (!pcb_dat().networked || !st.chat_requests) return;
    std::int32_t now = seconds_of_day();
    if (now < st.last_check) now += 86400;   // midnight has passed
    if (now < st.last_check + pcb_dat().chat_time_offset) return;
    st.last_check = now;

    // A node number without digits is nobody's: no record asks for node 0.
    const std::int32_t this_node = digits_value(pcb_dat().node_number.view());
    if (this_node <= 0) return;
    RecordReader r;
    if (!open_node_file(r)) return;
    NodeRecord rec;
    while (next_record(r, rec)) {
        if (rec.empty() || digits_value(std::string_view(rec.bytes, 2)) != this_node) continue;
        erase_current_line(0);
        set_macro_text_param(rec.name());
        set_macro_number_param(record_position(r));
        show_red("($3$) on node ($5W$) wants to CHAT with you!");
        display_bell();
        display_newline();
        display_file_plain("LTLREQ");
        st.chat_requests = false;
        force_redisplay();
    }
    record_close(r);
}

}  // namespace kit
