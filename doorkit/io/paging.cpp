#include "doorkit/io/paging.h"

#include <string>

#include "doorkit/frame/door_exit.h"
#include "doorkit/frame/file_services.h"
#include "doorkit/frame/time_limits.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "platform/wait.h"

namespace kit {

bb::PString<128> command_word;
std::int16_t command_number = 0;

// Page stops come with the paged display; until then output only stops
// when the door must end or output was aborted.
bool more_check() {
    check_time_exceeded();
    return must_end || line_count >= line_count_stop;
}

void display_file(std::string_view, int) {}
void display_file_plain(std::string_view name) { display_file(name, 1); }
void first_word() {}

[[noreturn]] void fail_cant_open() {
    std::string message = "Can't open: ";
    message += current_file_name().view();
    door_error(message);
}

void fifteen_second_pause() {
    window_write("(15 second delay) Press (Enter): \a\a");
    for (int i = 0; i < 150 && !local_key_pressed(); ++i) platform::sleep_ms(100);
}

}  // namespace kit
