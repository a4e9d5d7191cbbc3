/*
 * Stands in for printers, speaker, mouse and video with one static object each, put into the
 * platform's device set by install_one. The platform calls the objects, and the free functions set
 * what they answer and read what they recorded. Since the objects outlive each test, their records
 * and scripts carry over until one of the functions here clears them.
 */
#include "tests/support/scripted_devices.h"

#include <array>
#include <cstddef>
#include <utility>

#include "platform/mouse.h"
#include "platform/printer.h"
#include "platform/speaker.h"
#include "tests/support/install.h"

namespace bbtest {

namespace {

class ScriptedPrinters : public platform::PrinterDevice {
public:
    // fail counts the characters still taken: -1 is no limit, and 0 refuses. With 2, two
    // characters are written and the third returns false, as do those after it until the count is
    // set again.
    bool write(int n, std::uint8_t ch) override {
        // Printers are numbered from 1. The index is not checked here, so n must be from 1 to
        // printer_count.
        int i = n - 1;
        if (fail[i] == 0) return false;
        if (fail[i] > 0) --fail[i];
        out[i].push_back(static_cast<char>(ch));
        return true;
    }
    void clear() {
        for (auto& s : out) s.clear();
        fail = {-1, -1, -1};
    }
    std::array<std::string, platform::printer_count> out;
    std::array<int, platform::printer_count> fail = {-1, -1, -1};
};

class ScriptedSpeaker : public platform::SpeakerDevice {
public:
    void tone(int hz) override { tones.push_back(hz); }
    std::vector<int> tones;
};

class ScriptedPointer : public platform::PointerDevice {
public:
    bool enable() override { return true; }
    // Nothing to fetch: the script feeds moves and buttons straight to the platform's mouse.
    void poll() override {}
};

class ScriptedVideo : public platform::VideoDevice {
public:
    platform::VideoAdapter adapter() override { return chosen; }
    std::uint8_t status_port() override {
        // Counted whether or not the script still has values.
        ++reads;
        if (next < status.size()) return status[next++];
        return 0x09;
    }
    platform::VideoAdapter chosen = platform::VideoAdapter::from_terminal;
    std::vector<std::uint8_t> status;
    std::size_t next = 0;
    std::uint64_t reads = 0;
};

ScriptedPrinters printers;
ScriptedSpeaker speaker;
ScriptedPointer pointer;
ScriptedVideo video;

}  // namespace

void printer_use_script() {
    install_one(&platform::Devices::printers, &printers, &printers);
    printers.clear();
}

void printer_use_devices() {
    // A null slot selects the production device. The scripted one is passed as well, to stand in
    // briefly if the slot is null already, so that the production device starts afresh.
    install_one(&platform::Devices::printers, nullptr, &printers);
    printers.clear();
}

std::string printer_script_output(int n) {
    // A printer number out of range gives an empty text, the same as a printer that got nothing.
    if (n < 1 || n > platform::printer_count) return {};
    return printers.out[static_cast<std::size_t>(n - 1)];
}

void printer_script_fail_after(int n, int chars) {
    if (n >= 1 && n <= platform::printer_count) printers.fail[static_cast<std::size_t>(n - 1)] = chars;
}

void printer_script_clear() { printers.clear(); }

void speaker_use_script() {
    install_one(&platform::Devices::speaker, &speaker, &speaker);
    speaker.tones.clear();
}

std::vector<int> speaker_tones() { return speaker.tones; }

void speaker_clear() {
    speaker.tones.clear();
    platform::nosound();
}

void mouse_use_script() { install_one(&platform::Devices::pointer, &pointer, &pointer); }
void mouse_use_terminal() { install_one(&platform::Devices::pointer, nullptr, &pointer); }
void mouse_script_move(int dx, int dy) { platform::mouse_move_by(dx, dy); }
void mouse_script_buttons(int b) { platform::mouse_feed_buttons(b); }

void video_use_adapter(platform::VideoAdapter a) {
    // Set before the installation, so the device gives this answer from its first call.
    video.chosen = a;
    install_one(&platform::Devices::video, &video, &video);
}

void video_script_status(std::vector<std::uint8_t> values) {
    video.status = std::move(values);
    // A new script starts from its first value; the read counter is left as it is.
    video.next = 0;
    install_one(&platform::Devices::video, &video, &video);
}

std::uint64_t cga_status_reads() { return video.reads; }
void cga_reset_status_reads() { video.reads = 0; }

}  // namespace bbtest
