// quarnel-pattern measure, run by quarnel-pattern-measure: argv[0] is
// "measure".
#pragma once

namespace quarnel::measure {

int run_measure(int argc, char** argv);

}  // namespace quarnel::measure
