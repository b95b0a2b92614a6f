// The subcommands of quarnel-pattern. Each takes its own name as argv[0]
// and the arguments after it, and returns the exit status.
#pragma once

namespace quarnel {

int run_generate(int argc, char** argv);
int run_stats(int argc, char** argv);
int run_check(int argc, char** argv);
int run_compare(int argc, char** argv);
int run_convert(int argc, char** argv);
int run_plot(int argc, char** argv);
int run_rtp(int argc, char** argv);
int run_measure(int argc, char** argv);
int run_relay(int argc, char** argv);
int run_impair(int argc, char** argv);

}  // namespace quarnel
