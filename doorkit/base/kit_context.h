// What is left of the kit's run state in one context: a run started from a
// drop file, and the flags the signal handlers set. Every other module owns
// its state and hands it out by calls (kit::door(), kit::line_count(), ...);
// the caller's line driver keeps its own (doorkit/line).
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "doorkit/base/drop_files.h"
#include "doorkit/base/file_services.h"
#include "doorkit/base/pcboard.h"
#include "platform/host_line.h"
#include "shared/pstring.h"

namespace kit {

// Set from signal handlers, read by the carrier check.
struct SignalState {
    volatile std::sig_atomic_t hangup_seen = 0;
};

// A run started from DOOR32.SYS or DOOR.SYS: the caller as the file gave
// it, the board values standing in for PCBOARD.DAT, and the caller's line
// opened before start-up, until start-up attaches it.
struct DropState {
    bool active = false;
    DropCaller caller;
    NameSource name = NameSource::real_name;
    PcbDat board;
    std::unique_ptr<platform::HostLine> line;
    bool line_on_stdio = false;   // the line is the door's standard input or output
};

struct KitContext {
    DropState drop;
    SignalState signals;
};

extern KitContext kit_context;

// The context and the base's modules (settings, PCBoard's images, macro
// parameters, printer echo) as a fresh process has them. kit::reset_kit
// (doorkit/frame/kit_reset.h) resets every module, the line among them.
void reset_kit_context();

}  // namespace kit
