#include "doorkit/base/allowances.h"

#include "doorkit/base/pcboard.h"
#include "doorkit/base/utils.h"

namespace kit {

std::uint16_t bytes_left_k() {
    std::int32_t allowance =
        (static_cast<std::int32_t>(pcb_sys().download_limit_k()) + user_rec().extra_dl_k()) * 1024;
    // Wide enough that a damaged download count cannot overflow.
    std::int64_t left = (std::int64_t{allowance} - mbf_double_trunc(user_rec().bytes_today_mbf())) / 1024;
    if (left < 0) return 0;
    if (left >= 65535) return 65535;
    return static_cast<std::uint16_t>(left);
}

std::int16_t current_minute() { return minute_of_day(); }

std::int16_t minutes_used() {
    int now = current_minute();
    int logon = pcb_sys().logon_minute();
    if (now < logon) now += 1440;
    return static_cast<std::int16_t>(now - logon);
}

std::int16_t time_left() {
    int left = pcb_sys().time_limit() + pcb_sys().conf_add_time() + pcb_sys().time_credit() +
               pcb_sys().extra_minutes() - minutes_used();
    auto v = static_cast<std::int16_t>(left);
    pcb_sys().set_minutes_left(v);
    return v;
}

}  // namespace kit
