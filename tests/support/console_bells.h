#pragma once
// Counts the local console's bells while it lives; each still rings the
// terminal's bell, as the console's own does.
#include "platform/console.h"
#include "platform/renderer.h"

namespace bbtest {

class ConsoleBells {
public:
    ConsoleBells() {
        platform::console().set_bell([this] {
            ++count_;
            platform::renderer_bell();
        });
    }
    ~ConsoleBells() { platform::console().set_bell(platform::renderer_bell); }
    ConsoleBells(const ConsoleBells&) = delete;
    ConsoleBells& operator=(const ConsoleBells&) = delete;
    int count() const { return count_; }

private:
    int count_ = 0;
};

}  // namespace bbtest
