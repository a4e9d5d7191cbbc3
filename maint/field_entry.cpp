#include "maint/field_entry.h"

#include <cstdlib>

namespace maint {

FieldUnit field_unit;

void field_entry_startup() {}
void IO_SetFields(std::uint8_t) {}
void IO_DefineStr(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                  std::uint8_t, bb::PString<255>&, std::string_view) {}
void IO_DefineMsg(std::uint8_t, std::uint8_t, std::uint8_t, std::string_view) {}
void IO_ResetFields() {}
void IO_SetColors(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void IO_AllowEscape(bool) {}
void IO_SetBeep(bool) {}
void IO_EditFields(std::int16_t& status) { status = 1; }
std::string field_text(const InputField&) { return {}; }
void draw_field(int, bool) {}
void draw_all_fields() {}
void field_click() {}
void io_fatal(int, long) { std::exit(0); }
std::string io_fatal_message(int, long) { return "Aborting"; }
void io_set_heap_probe(HeapProbe) {}

}  // namespace maint
