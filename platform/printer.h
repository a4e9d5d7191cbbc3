#pragma once
// The BIOS printer service (int 17h): printers 1..3 are the devices or files
// named by LTLPRN1..LTLPRN3. A printer that cannot be opened or written
// reports a time-out, as an offline printer did.
#include <cstdint>

namespace platform {

constexpr int printer_count = 3;

// Function 0: one character to printer n (1-based). False on time-out.
bool printer_write(int n, std::uint8_t ch);
void printer_close_all();

class PrinterDevice {
public:
    virtual ~PrinterDevice() = default;
    virtual bool write(int n, std::uint8_t ch) = 0;   // n is 1..printer_count
    virtual void close_all() {}
};
// Installed with the other devices (platform/devices.h); by default the
// devices and files named by the settings.

}  // namespace platform
