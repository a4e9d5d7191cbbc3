/*
 * Looks up environment variables by name and turns their text into paths, switches and times. Each
 * lookup goes through env_or, so a variable set to nothing acts as if it were unset. Times also
 * pass through seconds_setting, whose -1 lets the caller put in its own default or hand the -1 on.
 */
#include "platform/settings.h"

#include <cctype>
#include <cstdlib>

namespace platform {

namespace {

std::string env_or(const std::string& name, const std::string& fallback) {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr || *v == '\0') return fallback;
    return v;
}

}  // namespace

std::string com_line(int n) {
    return env_or("LTLCOM" + std::to_string(n), "/dev/ttyS" + std::to_string(n - 1));
}

std::string com_line_given(int n) { return env_or("LTLCOM" + std::to_string(n), ""); }

bool telnet_line() {
    std::string v = env_or("LTLTELNET", "");
    // toupper is undefined for negative values, so a char above 0x7F must go through unsigned char
    // first.
    for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return v == "ON";
}

Charset caller_charset() {
    std::string v = env_or("LTLUTF8", "");
    for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (v == "ON") return Charset::utf8;
    if (v == "OFF") return Charset::cp437;
    return Charset::automatic;
}

std::string drive_dir(char letter) {
    // Variable names are case-sensitive, so 'c' and 'C' must both lead to LTLDRIVE_C.
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    std::string dir = env_or(std::string("LTLDRIVE_") + up, "/");
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string printer_path(int n) {
    return env_or("LTLPRN" + std::to_string(n), "/dev/lp" + std::to_string(n - 1));
}

// Whole seconds from min to max, in milliseconds; -1 when unset or
// anything else.
static int seconds_setting(const char* name, int min, int max) {
    const std::string v = env_or(name, "");
    // Four digits at most keep the sum and the product within int: 9999 gives 9999000. "0060"
    // passes as 60, "00060" does not.
    if (v.empty() || v.size() > 4) return -1;
    int seconds = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return -1;
        seconds = seconds * 10 + (c - '0');
    }
    if (seconds < min || seconds > max) return -1;
    return seconds * 1000;
}

int output_stall_ms() {
    const int ms = seconds_setting("LTLSTALL", 1, 3600);
    return ms < 0 ? default_output_stall_ms : ms;
}

int carrier_grace_ms() {
    const int ms = seconds_setting("LTLGRACE", 0, 60);
    // 0 is a valid grace, so only a negative result selects the default.
    return ms < 0 ? default_carrier_grace_ms : ms;
}

int hangup_wait_ms() { return seconds_setting("LTLHANGUP", 0, 60); }

std::string console_tty() { return env_or("LTLCONSOLE", ""); }

}  // namespace platform
