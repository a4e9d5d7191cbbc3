#include "doorkit/io/status_line.h"

namespace kit {

void draw_status_line(int) {}
void init_status_line() {}
void remove_status_line() {}
void pad_to_column(int) {}

}  // namespace kit
