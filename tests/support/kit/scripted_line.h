#pragma once
// The scripted caller's line: a host line whose received bytes and carrier
// changes fall due at clock moments, and which records every send with the
// clock moment. The kit's driver runs on it as on any other line.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_line.h"

namespace bbtest {

// A scripted line in the kit's slot, carrier on, port index 0 (COM1).
void attach_scripted_line();
// The same under wrappers (the key decoder, a wrapper that holds input):
// wrap gets the scripted line and returns what the kit is given.
using LineWrap = std::function<std::unique_ptr<platform::HostLine>(std::unique_ptr<platform::HostLine>)>;
void attach_scripted_line(const LineWrap& wrap);
void detach_line();   // no line: no caller

void line_receive(std::string_view text);                          // due now
// errors: platform::line_error bits the byte arrives with.
void line_receive_at(std::int64_t at_monotonic_ms, std::uint8_t ch, std::uint8_t errors = 0);
void line_set_carrier(bool on);                                    // now; drops scheduled changes
void line_carrier_at(std::int64_t at_monotonic_ms, bool on);
// Modem lines: CTS as the caller's side holds it, DTR as the kit left it,
// and every DTR change with its clock moment.
// The host takes nothing more (a caller who stopped reading) while set.
void line_set_host_full(bool on);
// The host takes nothing until then, and all again from then on.
void line_host_full_until(std::int64_t at_monotonic_ms);
// The host takes at most n bytes a write (0: all it is given).
void line_set_write_limit(std::size_t n);
void line_set_cts(bool on);
void line_cts_at(std::int64_t at_monotonic_ms, bool on);
// A change of CTS that wakes no wait, as a real modem line's does not: the
// driver sees it only when it looks.
void line_cts_unseen_at(std::int64_t at_monotonic_ms, bool on);
bool line_dtr();
const std::vector<std::pair<std::int64_t, bool>>& line_dtr_changes();
// Whether the line is the door's controlling terminal or its standard I/O,
// so that SIGHUP is its hang-up (true unless set otherwise).
void line_set_hangs_up_by_signal(bool on);
// Runs for every send the host takes, with the bytes: a scripted modem.
void line_on_send(std::function<void(std::string_view)> fn);
// The record of sends; reading or clearing it first hands the host what
// the kit still holds, as its next wait would.
std::string line_sent();
const std::vector<std::pair<std::int64_t, std::string>>& line_sends();
void line_clear_sent();

}  // namespace bbtest
