#include "doorkit/base/caller_log.h"

#include <sys/stat.h>

#include <string>

#include "doorkit/base/file_services.h"
#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/printer.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "platform/dos_path.h"
#include "shared/names.h"

namespace kit {

bool append_text_file(std::string_view path, std::string_view data) {
    SharedTextFile f;
    assign_shared(f, path);
    if (text_append(f) != 0) return false;
    text_write(f, data);
    text_close(f);
    return true;
}

namespace {

// A caller-log name that leads to one of PCBoard's own files (a PCBOARD.DAT
// whose lines a long line has shifted) is never appended to: the lines
// would overwrite a USERS record or the caller's PCBOARD.SYS.
bool is_pcboard_own_file(std::string_view log) {
    struct stat a {};
    if (::stat(platform::resolve_dos_path(log).c_str(), &a) != 0) return false;
    const std::string own[] = {pcb_dat().users_path.str(), door().pcboard_sys_path.str(),
                               join_path(door().system_dir.view(), "PCBOARD.DAT")};
    for (const auto& name : own) {
        struct stat b {};
        if (::stat(platform::resolve_dos_path(name).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            return true;
    }
    return false;
}

}  // namespace

void log_line(std::string_view text) {
    std::string s(text.substr(0, 128));
    expand_macros(s);
    // One line of the log whatever the text held: a CR LF or a Ctrl-Z would
    // split it or end the log for every reader.
    s = bb::without_controls(s);
    if (pcb_sys().printer_on()) print_text(s + "\r\n");
    if (caller_log_name().empty() || is_pcboard_own_file(caller_log_name().view())) return;
    append_text_file(caller_log_name().view(), pad_to_width(s, 62) + "\r\n");
}

}  // namespace kit
