#include "platform/video_bios.h"

#include <cstddef>

#include "platform/curses_lib.h"
#include "platform/device_slots.h"
#include "platform/renderer.h"
#include "platform/text_screen.h"

namespace platform {

namespace {

class TerminalVideo : public VideoDevice {
public:
    VideoAdapter adapter() override { return VideoAdapter::from_terminal; }
    std::uint8_t status_port() override { return 0x09; }
};

TerminalVideo terminal_video;
VideoDevice* device = &terminal_video;

std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint16_t word(std::uint8_t h, std::uint8_t l) { return static_cast<std::uint16_t>((h << 8) | l); }

bool mono_mode(VideoAdapter a) { return a == VideoAdapter::mda || a == VideoAdapter::ega_mono; }

}  // namespace

VideoAdapter video_adapter() {
    const VideoAdapter chosen = device->adapter();
    if (chosen != VideoAdapter::from_terminal) return chosen;
    // Without a terminal the screen is kept in colour.
    if (console_is_headless()) return VideoAdapter::vga;
    return curses().has_colors() ? VideoAdapter::vga : VideoAdapter::mda;
}

void slots::plug_video(VideoDevice* v) { device = v ? v : &terminal_video; }

void video_int10(VideoRegs& r) {
    const VideoAdapter a = video_adapter();
    const std::uint8_t fn = hi(r.ax);
    switch (fn) {
    case 0x01: {   // cursor shape: CH start, CL end
        int start = hi(r.cx), end = lo(r.cx);
        // A start line below the end line shows no cursor on EGA and VGA.
        if (start > end) start |= 0x20;
        screen().set_cursor_shape(start, end);
        break;
    }
    case 0x0F:     // AH columns, AL mode, BH page
        r.ax = word(80, mono_mode(a) ? 7 : 3);
        r.bx = static_cast<std::uint16_t>(r.bx & 0x00FF);
        break;
    case 0x1C:     // video state buffer size: VGA only
        if (a == VideoAdapter::vga) {
            r.ax = word(hi(r.ax), 0x1C);
            r.bx = 0x0004;
        }
        break;
    case 0x12:
        if (lo(r.bx) == 0x32) {   // CPU video addressing: MCGA and VGA
            if (a == VideoAdapter::vga || a == VideoAdapter::mcga) r.ax = word(hi(r.ax), 0x12);
        } else if (lo(r.bx) == 0x10) {   // EGA information
            if (a == VideoAdapter::ega || a == VideoAdapter::ega_mono || a == VideoAdapter::vga) {
                r.bx = word(mono_mode(a) ? 1 : 0, 0x03);   // BH colour/mono, BL 256K
                r.cx = 0x0009;                             // feature bits, switches
            }
        }
        break;
    default:
        break;
    }
}

std::uint8_t cga_status_port() { return device->status_port(); }

}  // namespace platform
