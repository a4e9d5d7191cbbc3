#pragma once
// The BIOS printer service (int 17h): printers 1..3 are the devices or files
// named by LTLPRN1..LTLPRN3. A printer that cannot be opened or written
// reports a time-out, as an offline printer did.
#include <cstdint>
#include <string>

namespace platform {

// Function 0: one character to printer n (1-based). False on time-out.
bool printer_write(int n, std::uint8_t ch);
void printer_close_all();

// Scripted printers for tests: characters are recorded; a printer may be
// made to time out after a number of characters.
void printer_use_script();
void printer_use_devices();
std::string printer_script_output(int n);
void printer_script_fail_after(int n, int chars);   // -1: never
void printer_script_clear();

}  // namespace platform
