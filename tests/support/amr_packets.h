// AMR and AMR-WB RTP payloads (RFC 4867) for the tests to send: a table of
// contents of the entries given and frames of the sizes their frame types
// say, in either layout.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarnel::test {

using Bytes = std::string;

// Entries as (FT, Q): FT 7 is AMR 12.2 (AMR-WB 23.05), FT 15 no data.
using Entries = std::vector<std::pair<unsigned, unsigned>>;

// Octet-aligned (section 4.4) and bandwidth-efficient (section 4.3), with
// AMR's frame sizes or, with `wideband`, AMR-WB's.
Bytes octet_aligned(const Entries& entries, bool wideband = false);
Bytes bandwidth_efficient(const Entries& entries, bool wideband = false);

}  // namespace quarnel::test
