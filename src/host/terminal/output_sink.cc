#include "host/terminal/output_sink.h"

#include "host/write_all.h"

namespace zolf::host {

void FdSink::write(std::string_view bytes) { writeAll(fd_, bytes.data(), bytes.size()); }

}  // namespace zolf::host
