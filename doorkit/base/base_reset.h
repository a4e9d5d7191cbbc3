// The base's modules back to the state of a fresh process.
#pragma once

namespace kit {

// The settings, PCBoard's images, the macro parameters, the printer's echo
// and the file layer's hooks as a fresh process has them. kit::reset_kit
// (doorkit/frame/kit_reset.h) resets every module of the kit.
void reset_kit_base();

}  // namespace kit
